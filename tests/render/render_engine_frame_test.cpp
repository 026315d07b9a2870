// Whole frames through the engine's own frame routine, read back from
// "Scene Final": the default scene (only the sky), then a shared textured
// model imported between two frames, with ray tracing on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/read_back.hpp"
#include "support/render_engine_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

struct Frame {
  std::vector<float> final_rgba;  // "Scene Final"
  std::vector<float> sky_rgba;    // "Scene Skybox": alpha is the sky's coverage
};

class RenderEngineFrameTest : public testing::RenderEngineFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void configure(foundation::EngineConfig& config) override { config.enableVulkanRayTracing = GetParam(); }

  Frame read_frame() {
    vkDeviceWaitIdle(gpu_.getDevice());
    const auto image = [&](const char* name) -> const foundation::ImageInstance& {
      for (const auto& [handle, edge] : engine_.frame_graph().edges) {
        if (edge->resource->name == name) return static_cast<const foundation::ImageInstance&>(*edge->resource);
      }
      throw std::runtime_error(std::string("no image ") + name);
    };
    return {testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, image("Scene Final"))),
            testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, image("Scene Skybox")))};
  }

  static float luminance(const std::vector<float>& rgba, size_t pixel) {
    return 0.2126f * rgba[pixel * 4] + 0.7152f * rgba[pixel * 4 + 1] + 0.0722f * rgba[pixel * 4 + 2];
  }

  static void expect_displayable(const Frame& frame) {
    size_t bad = 0;
    for (float v : frame.final_rgba) bad += (std::isfinite(v) && v >= 0.0f && v <= 1.0f) ? 0 : 1;
    EXPECT_EQ(bad, 0u) << "values outside [0, 1] or not finite";
  }
};

TEST_P(RenderEngineFrameTest, TheSkyFillsAnEmptySceneAndAnImportedTexturedModelIsLitInFrontOfIt) {
  init_engine();
  for (int i = 0; i < 3; ++i) run_frame();
  const Frame empty = read_frame();
  expect_displayable(empty);
  const size_t pixels = empty.final_rgba.size() / 4;
  double sky_luminance = 0.0;
  for (size_t p = 0; p < pixels; ++p) {
    ASSERT_EQ(empty.sky_rgba[p * 4 + 3], 1.0f) << "nothing is drawn, so the sky covers pixel " << p;
    sky_luminance += luminance(empty.final_rgba, p);
  }
  EXPECT_GT(sky_luminance / pixels, 0.05) << "the sky should show";
  expect_no_validation_messages();

  // An import lands between two frames. The editor camera looks at the origin,
  // where the duck sits.
  repository_.free_camera_mode = true;
  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(std::filesystem::path(VELMORA_SHARED_DIR) /
                                        "gltf/models/Duck/glTF-Binary/Duck.glb");
  for (int i = 0; i < 6; ++i) run_frame();
  ::testing::internal::GetCapturedStdout();
  const Frame model = read_frame();
  expect_displayable(model);

  EXPECT_FALSE(repository_.mesh_draws.empty()) << "the import should have landed";
  size_t model_pixels = 0;
  size_t lit_pixels = 0;
  double red = 0.0;
  double blue = 0.0;
  size_t upper_sky = 0;
  size_t dark_upper_sky = 0;
  const size_t width = engine_.scene_final()->extent.width;
  for (size_t p = 0; p < pixels; ++p) {
    if (model.sky_rgba[p * 4 + 3] == 0.0f) {
      ++model_pixels;
      lit_pixels += luminance(model.final_rgba, p) > 0.02f ? 1 : 0;
      red += model.final_rgba[p * 4];
      blue += model.final_rgba[p * 4 + 2];
    } else if (p / width < pixels / width / 3) {
      // The upper third is open sky; below the horizon the environment's ground is dark.
      ++upper_sky;
      dark_upper_sky += luminance(model.final_rgba, p) < 0.02f ? 1 : 0;
    }
  }
  EXPECT_GT(model_pixels, 100u) << "the duck should cover part of the frame";
  EXPECT_GT(lit_pixels, model_pixels / 2) << "the duck should be lit, not black";
  EXPECT_GT(red, 1.5 * blue) << "the duck's yellow base-colour texture should show";
  EXPECT_GT(upper_sky, pixels / 4);
  EXPECT_EQ(dark_upper_sky, 0u) << "the sky shows where nothing was drawn";
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(RayTracing, RenderEngineFrameTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "On" : "Off"; });

}  // namespace
}  // namespace velmora::graphics
