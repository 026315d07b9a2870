// Whole frames of glTF panels under the default sky alone (both default lights
// switched off), read back from the engine's own frame: what base-colour and
// emissive values light as, by glTF's definitions and the luminance unit.
#include <gtest/gtest.h>

#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/gltf_panels.hpp"
#include "support/read_back.hpp"
#include "support/write_image.hpp"
#include "support/render_engine_fixture.hpp"

namespace velmora::graphics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One panel, and where it lies: mirror-image pairs sit at x = -2.2 and +2.2,
// the same distance from the camera, which looks down at the middle column.
struct Panel {
  const char* name;
  glm::vec3 centre;
  json material;
  glm::quat rotation = glm::identity<glm::quat>();  // of the panel, which faces +y unturned
};

json diffuse(json base) { return {{"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", base}}}}; }
json emitting(json emissive) {
  json m = diffuse({0.0, 0.0, 0.0, 1.0});
  m["emissiveFactor"] = emissive;
  return m;
}

class MaterialLightFrameTest : public testing::RenderEngineFixture {
 protected:
  void SetUp() override {
    RenderEngineFixture::SetUp();
    if (HasFatalFailure()) return;
    dir_ = fs::temp_directory_path() / ("velmora-material-light-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void release() override {
    RenderEngineFixture::release();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Imports the panels, turns the default lights off, puts the editor camera
  // at `eye` looking at `target` and renders until the exposure has settled.
  void render(const std::vector<Panel>& panels, testing::GltfPanels& file, glm::vec3 eye = {0.0f, 6.0f, 2.5f},
              glm::vec3 target = glm::vec3(0.0f)) {
    for (const Panel& p : panels) file.add_panel(p.centre, 0.8f, p.material, p.rotation);
    file.write(dir_ / "panels.gltf");
    init_engine();
    repository_.free_camera_mode = true;
    for (auto& [entity, light] : repository_.light_components) light.intensity = 0.0f;
    engine_.config().lighting.debug_mode = debug_mode_;
    if (clear_air_) {
      engine_.config().volumetric.height_fog_density = 0.0f;
      engine_.config().volumetric.box_fog_density = 0.0f;
    }
    auto& camera = repository_.camera_components.begin()->second;
    auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
    controller.position = eye;
    controller.orientation = foundation::look_at_orientation(eye, target, controller.up);
    ::testing::internal::CaptureStdout();
    scene_manager_.set_pending_scene_path(dir_ / "panels.gltf");
    for (int i = 0; i < 8; ++i) run_frame();
    ::testing::internal::GetCapturedStdout();
    vkDeviceWaitIdle(gpu_.getDevice());
    final_ = testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, graph_image("Scene Final")));
    lit_ = read_luminance("Scene Lit");
    ASSERT_EQ(repository_.mesh_draws.size(), panels.size()) << "every panel should be drawn";
  }

  // The mean colour of an image over the 5 by 5 pixels around a world point.
  glm::vec3 around(const std::vector<float>& rgba, glm::vec3 world) const {
    const auto& frame = repository_.per_frame_data_buffers->data;
    const glm::vec4 clip = frame.proj * frame.view * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    const auto width = static_cast<int>(window_.width), height = static_cast<int>(window_.height);
    const int cx = static_cast<int>((ndc.x + 1.0f) * 0.5f * width), cy = static_cast<int>((ndc.y + 1.0f) * 0.5f * height);
    glm::vec3 sum(0.0f);
    for (int y = cy - 2; y <= cy + 2; ++y) {
      for (int x = cx - 2; x <= cx + 2; ++x) {
        EXPECT_TRUE(x >= 0 && y >= 0 && x < width && y < height) << "the panel should be in view";
        const size_t i = 4 * (static_cast<size_t>(y) * width + x);
        sum += glm::vec3(rgba[i], rgba[i + 1], rgba[i + 2]);
      }
    }
    return sum / 25.0f;
  }

  static float luminance(glm::vec3 c) { return glm::dot(c, glm::vec3(0.2126f, 0.7152f, 0.0722f)); }

  fs::path dir_;
  int debug_mode_ = 0;
  // Without fog: its noise differs from one panel's line of sight to the next.
  bool clear_air_ = false;
  std::vector<float> final_, lit_;
};

// A base-colour or emissive texel of 128 lights as its sRGB decoding, 0.2159,
// does as a factor, beside it under the same sky.
TEST_F(MaterialLightFrameTest, TexturedPanelsLightAsTheFactorsOfTheirDecodedTexels) {
  testing::GltfPanels file;
  const int grey = file.add_texture({128, 128, 128, 255});
  json base_texture = diffuse({1.0, 1.0, 1.0, 1.0});
  base_texture["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", grey}};
  json emissive_texture = emitting({1.0, 1.0, 1.0});
  emissive_texture["emissiveTexture"] = {{"index", grey}};
  const double decoded = 0.2159;
  clear_air_ = true;  // the panels are compared with each other
  const std::vector<Panel> panels = {
      {"base colour texture", {-2.2f, 0.0f, 1.0f}, base_texture},
      {"base colour factor", {2.2f, 0.0f, 1.0f}, diffuse({decoded, decoded, decoded, 1.0})},
      {"emissive texture", {-2.2f, 0.0f, -1.0f}, emissive_texture},
      {"emissive factor", {2.2f, 0.0f, -1.0f}, emitting({decoded, decoded, decoded})},
  };
  render(panels, file);
  if (HasFatalFailure()) return;

  for (size_t pair : {0u, 2u}) {
    const glm::vec3 textured = around(lit_, panels[pair].centre), factor = around(lit_, panels[pair + 1].centre);
    EXPECT_GT(luminance(factor), 1.0f) << panels[pair + 1].name << " should be lit";
    for (int c = 0; c < 3; ++c) {
      // 8-bit rounding of the texel moves its decoding by under 1 %.
      EXPECT_NEAR(textured[c], factor[c], 0.01f * factor[c]) << panels[pair].name << " channel " << c;
    }
  }
  expect_no_validation_messages();
}

// An emissive of (1, 1, 1) is the luminance unit, above what white paper under
// the generated sky sends back (a few thousand cd/m²): the panel shows at least
// as bright as a white diffuse one beside it. Both stand upright facing +z,
// away from the sun, so that the sky alone lights the white one.
TEST_F(MaterialLightFrameTest, AnEmissivePanelOfOneShowsAtLeastAsBrightAsWhiteUnderTheSky) {
  testing::GltfPanels file;
  const glm::quat upright = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  const std::vector<Panel> panels = {
      {"emissive", {-1.2f, 1.0f, 0.0f}, emitting({1.0, 1.0, 1.0}), upright},
      {"white", {1.2f, 1.0f, 0.0f}, diffuse({1.0, 1.0, 1.0, 1.0}), upright},
  };
  render(panels, file, /*eye=*/{0.0f, 1.0f, 5.0f}, /*target=*/{0.0f, 1.0f, 0.0f});
  if (HasFatalFailure()) return;

  const float emissive = luminance(around(final_, panels[0].centre));
  const float white = luminance(around(final_, panels[1].centre));
  EXPECT_GT(white, 0.05f) << "the sky should light the white panel";
  EXPECT_GE(emissive, white) << "an emissive of 1 should show at least as bright as white under the sky";
  expect_no_validation_messages();
}

// The debug views show in the window as the scene does: the albedo view of
// base colours 0.5 and 1 comes out of exposure and tone mapping visible, the
// brighter one distinguishably brighter and neither clipped to white.
TEST_F(MaterialLightFrameTest, TheAlbedoDebugViewShowsInTheWindow) {
  testing::GltfPanels file;
  const glm::quat upright = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  const std::vector<Panel> panels = {
      {"half", {-1.2f, 1.0f, 0.0f}, diffuse({0.5, 0.5, 0.5, 1.0}), upright},
      {"one", {1.2f, 1.0f, 0.0f}, diffuse({1.0, 1.0, 1.0, 1.0}), upright},
  };
  debug_mode_ = 1;  // albedo
  render(panels, file, /*eye=*/{0.0f, 1.0f, 5.0f}, /*target=*/{0.0f, 1.0f, 0.0f});
  if (HasFatalFailure()) return;

  const float half = luminance(around(final_, panels[0].centre));
  const float one = luminance(around(final_, panels[1].centre));
  EXPECT_GT(half, 0.05f) << "an albedo of 0.5 should be visible";
  EXPECT_GT(one, 1.25f * half) << "an albedo of 1 should show brighter than one of 0.5";
  EXPECT_LT(one, 0.95f) << "an albedo of 1 should not be clipped";
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora::graphics
