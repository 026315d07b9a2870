// What the window shows, as the X server has it: the presented frame is
// "Scene Final" scaled into the swapchain, and editor mode lays the menu bar
// over it. Runs the engine as the run command does, with a shared model imported.
#include <SDL.h>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <string>
#include <thread>

#include "support/engine_fixture.hpp"
#include "support/read_back.hpp"
#include "support/window_capture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

constexpr const char* kTitle = "Velmora Screenshot Test";
constexpr uint32_t kWidth = 480;
constexpr uint32_t kHeight = 270;

// "Scene Final" as 8-bit RGB, as a blit into a UNORM image stores it.
std::vector<uint8_t> scene_final_rgb(GameEngine& engine) {
  vkDeviceWaitIdle(engine.gpu().getDevice());
  const auto& image = *engine.render_engine()->scene_final();
  const auto texels = testing::floats_of_half_texels(
      testing::read_back_image(engine.gpu(), *engine.resource_allocator(), image));
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < texels.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const float v = std::isfinite(texels[i + c]) ? std::clamp(texels[i + c], 0.0f, 1.0f) : 0.0f;
      rgb.push_back(static_cast<uint8_t>(std::lround(v * 255.0f)));
    }
  }
  return rgb;
}

// Mean absolute difference per channel over a rectangle of the two images.
double mean_difference(const testing::WindowCapture& shown, const std::vector<uint8_t>& expected, uint32_t x0,
                       uint32_t y0, uint32_t x1, uint32_t y1) {
  double sum = 0.0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      for (uint32_t c = 0; c < 3; ++c) {
        sum += std::abs(int{shown.pixel(x, y)[c]} - int{expected[(size_t{y} * shown.width + x) * 3 + c]});
      }
    }
  }
  return sum / (static_cast<double>(x1 - x0) * (y1 - y0) * 3.0);
}

// Its own X server, made before the engine so that the window opens there.
struct PrivateDisplay {
  testing::PrivateXServer x_server;
};

class WindowScreenshotTest : private PrivateDisplay, public testing::EngineFixture {
 protected:
  // The default scene's sun lights the sky; the shared model comes in by an import, as File, Import does.
  std::string config() const override {
    return fmt::format(R"({{"applicationName": "{}", "windowedWidth": {}, "windowedHeight": {},
                           "useValidationLayers": true, "enableVulkanRayTracing": false}})",
                       kTitle, kWidth, kHeight);
  }

  // Renders until the exposure has settled, then lets the X server take the last frame.
  void settle(int frames) {
    for (int i = 0; i < frames; ++i) engine_.run_iteration();
    vkDeviceWaitIdle(engine_.gpu().getDevice());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

TEST_F(WindowScreenshotTest, TheWindowShowsSceneFinalAndEditorModeAddsTheMenuBar) {
  ASSERT_EQ(engine_.render_engine()->swapchain().extent.width, kWidth);
  ASSERT_EQ(engine_.render_engine()->swapchain().extent.height, kHeight);
  engine_.scene_manager().set_pending_scene_path(VELMORA_SHARED_DIR "/gltf/models/Duck/glTF-Binary/Duck.glb");
  settle(30);
  // The X server may still show an earlier frame of the animated scene: look again after a pause.
  double difference = 1e9;
  std::vector<uint8_t> expected;
  for (int attempt = 0; attempt < 4 && difference >= 2.0; ++attempt) {
    if (attempt > 0) settle(1);
    const testing::WindowCapture shown = testing::capture_window(kTitle);
    ASSERT_EQ(shown.width, kWidth);
    ASSERT_EQ(shown.height, kHeight);
    expected = scene_final_rgb(engine_);
    difference = mean_difference(shown, expected, 0, 0, kWidth, kHeight);
  }
  EXPECT_LT(difference, 2.0);

  // The menu bar across the top, the frame still under the rest.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_F3;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  settle(5);
  ASSERT_TRUE(engine_.repository().free_camera_mode);
  double menu_bar = 0.0;
  double sky = 1e9;
  double sky_brightness = 0.0;
  for (int attempt = 0; attempt < 4 && sky >= 2.0; ++attempt) {
    if (attempt > 0) settle(1);
    const testing::WindowCapture editor = testing::capture_window(kTitle);
    const std::vector<uint8_t> under = scene_final_rgb(engine_);
    menu_bar = mean_difference(editor, under, 0, 0, kWidth, 14);
    // Sky between the menu bar and the editor's windows at the top left.
    sky = mean_difference(editor, under, 0, 22, 50, 55);
    sky_brightness = 0.0;
    for (uint32_t y = 22; y < 55; ++y) {
      for (uint32_t x = 0; x < 50; ++x) sky_brightness += under[(size_t{y} * kWidth + x) * 3 + 2];
    }
    sky_brightness /= 50.0 * 33.0;
  }
  EXPECT_GT(sky_brightness, 20.0) << "a black frame would match a black window";
  EXPECT_GT(menu_bar, 20.0) << "no menu bar";
  EXPECT_LT(sky, 2.0);
}

}  // namespace
}  // namespace velmora
