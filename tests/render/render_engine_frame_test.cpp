// Whole frames through the engine's own frame routine, read back from
// "Scene Final": the default scene (only the sky), then a shared textured
// model imported between two frames, with ray tracing on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <variant>

#include "foundation/camera_component.hpp"
#include "foundation/luminance_unit.hpp"
#include "support/read_back.hpp"
#include "support/render_engine_fixture.hpp"
#include "support/srgb.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

struct Frame {
  std::vector<float> final_rgba;  // "Scene Final"
  std::vector<float> sky_rgba;    // "Scene Skybox": alpha is the sky's coverage
  std::vector<float> lit_rgba;    // "Scene Lit", in cd/m²
};

class RenderEngineFrameTest : public testing::RenderEngineFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void configure(foundation::EngineConfig& config) override { config.enableVulkanRayTracing = GetParam(); }

  Frame read_frame() {
    vkDeviceWaitIdle(gpu_.getDevice());
    const auto read = [&](const char* name) {
      return testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, graph_image(name)));
    };
    return {read("Scene Final"), read("Scene Skybox"), read_luminance("Scene Lit")};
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

// The duck in the sun, then a large box placed between the sun and the duck,
// above the camera's view: the duck's pixels keep their place, and those facing
// the sun lose its light, keeping only the sky's.
TEST_P(RenderEngineFrameTest, AnObjectBetweenTheSunAndTheModelShadowsIt) {
  init_engine();
  repository_.free_camera_mode = true;
  const std::filesystem::path models = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models";
  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(models / "Duck/glTF-Binary/Duck.glb");
  for (int i = 0; i < 6; ++i) run_frame();
  const Frame sunlit = read_frame();

  const auto box_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  scene_manager_.set_pending_scene_path(models / "Box/glTF/Box.gltf");
  run_frame();
  // The default sun travels along (0.216, -0.941, 0.257); the box sits 14 units
  // back along it from the duck, five units across.
  const glm::vec3 towards_sun = -glm::normalize(glm::vec3(0.216f, -0.941f, 0.257f));
  size_t moved = 0;
  for (auto& [entity, node] : repository_.node_components) {
    if (entity < box_offset || node.parent != 0) continue;
    auto& transform = foundation::Repository::get_component(repository_.transform_components, entity);
    transform.position = glm::vec3(0.0f, 0.8f, 0.0f) + 14.0f * towards_sun;
    transform.scale = 5.0f;
    transform.is_dirty = true;
    ++moved;
  }
  ASSERT_EQ(moved, 1u) << "the box file has one root node";
  for (int i = 0; i < 6; ++i) run_frame();
  ::testing::internal::GetCapturedStdout();
  const Frame shadowed = read_frame();
  expect_displayable(shadowed);

  const size_t pixels = sunlit.final_rgba.size() / 4;
  size_t model_pixels = 0;
  size_t darker = 0;
  size_t brighter = 0;
  double sunlit_linear = 0.0;
  double shadowed_linear = 0.0;
  for (size_t p = 0; p < pixels; ++p) {
    ASSERT_EQ(shadowed.sky_rgba[p * 4 + 3], sunlit.sky_rgba[p * 4 + 3]) << "the box must stay out of view, pixel " << p;
    if (sunlit.sky_rgba[p * 4 + 3] != 0.0f) continue;
    ++model_pixels;
    const float before = luminance(sunlit.final_rgba, p);
    const float after = luminance(shadowed.final_rgba, p);
    darker += after < before - 0.03f ? 1 : 0;
    brighter += after > before + 0.02f ? 1 : 0;
    sunlit_linear += luminance(sunlit.lit_rgba, p);
    shadowed_linear += luminance(shadowed.lit_rgba, p);
  }
  ASSERT_GT(model_pixels, 100u);
  // The faces turned to the sun lose it; the others keep the sky's light. The
  // tone curve compresses the bright end, so the linear light shows the loss best.
  EXPECT_GT(darker, model_pixels / 3) << "the duck's sunlit side should fall into shadow";
  EXPECT_EQ(brighter, 0u) << "nothing gains light from the shadow";
  EXPECT_LT(shadowed_linear, 0.8 * sunlit_linear) << "the sun should be a large share of the duck's light";
  expect_no_validation_messages();
}

// The Jack-o-Lantern paints each part with one texel of a 46 by 1 palette: its
// texture coordinates hold still across every face. In the albedo view each of
// its pixels shows the pumpkin's texel or the stem's (or a filtered read
// between it and its neighbour, as the engine's samplers filter), and none the
// black of a texture read with broken derivatives.
TEST_P(RenderEngineFrameTest, APaletteTexturedModelShowsItsTexelOnEveryPixel) {
  init_engine();
  repository_.free_camera_mode = true;
  engine_.config().lighting.debug_mode = 1;  // albedo
  auto& camera = repository_.camera_components.begin()->second;
  auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
  controller.position = glm::vec3(1.0f, 0.6f, 1.0f);
  controller.orientation =
      foundation::look_at_orientation(controller.position, glm::vec3(0.0f, 0.3f, 0.0f), controller.up);
  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(std::filesystem::path(VELMORA_SHARED_DIR) /
                                        "gltf/models/Jack-o-Lantern/glTF/jack-o-lantern.gltf");
  for (int i = 0; i < 4; ++i) run_frame();
  ::testing::internal::GetCapturedStdout();
  const Frame frame = read_frame();

  const auto decoded = [](glm::vec3 srgb) {
    glm::vec3 linear;
    for (int c = 0; c < 3; ++c) linear[c] = float(testing::srgb_to_linear(srgb[c] / 255.0));
    return linear;
  };
  // The parts' palette texels with the neighbours they lie nearest: 29 and 28
  // (the pumpkin), 9 and 8 (the stem).
  const std::pair<glm::vec3, glm::vec3> parts[] = {{decoded({218.0f, 134.0f, 62.0f}), decoded({207.0f, 87.0f, 60.0f})},
                                                   {decoded({117.0f, 167.0f, 67.0f}), decoded({70.0f, 130.0f, 50.0f})}};
  const size_t pixels = frame.lit_rgba.size() / 4;
  size_t model_pixels = 0;
  size_t wrong = 0;
  for (size_t p = 0; p < pixels; ++p) {
    if (frame.sky_rgba[p * 4 + 3] != 0.0f) continue;
    ++model_pixels;
    const glm::vec3 albedo = glm::vec3(frame.lit_rgba[p * 4], frame.lit_rgba[p * 4 + 1], frame.lit_rgba[p * 4 + 2]) /
                             foundation::kLuminanceUnit;
    const bool matches = std::any_of(std::begin(parts), std::end(parts), [&](const auto& part) {
      const glm::vec3 low = glm::min(part.first, part.second) * 0.98f - 0.002f;
      const glm::vec3 high = glm::max(part.first, part.second) * 1.02f + 0.002f;
      return glm::all(glm::greaterThanEqual(albedo, low)) && glm::all(glm::lessThanEqual(albedo, high));
    });
    wrong += matches ? 0 : 1;
  }
  EXPECT_GT(model_pixels, pixels / 20) << "the pumpkin should fill part of the frame";
  EXPECT_EQ(wrong, 0u) << "of " << model_pixels << " model pixels";
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(RayTracing, RenderEngineFrameTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "On" : "Off"; });

}  // namespace
}  // namespace velmora::graphics
