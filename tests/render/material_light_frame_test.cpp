// Whole frames of glTF panels under the default sky alone (both default lights
// switched off), read back from the engine's own frame: what base-colour and
// emissive values light as, by glTF's definitions and the luminance unit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/luminance_unit.hpp"
#include "support/gltf_panels.hpp"
#include "support/read_back.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/srgb.hpp"
#include "support/write_image.hpp"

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
  float half_size = 0.8f;
};

json diffuse(json base) { return {{"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", base}}}}; }
json emitting(json emissive) {
  json m = diffuse({0.0, 0.0, 0.0, 1.0});
  m["emissiveFactor"] = emissive;
  return m;
}

class MaterialLightFrameTest : public testing::SceneFileFixture {
 protected:

  // Imports the panels, turns the default lights off, puts the editor camera
  // at `eye` looking at `target` and renders until the exposure has settled.
  void render(const std::vector<Panel>& panels, testing::GltfPanels& file, glm::vec3 eye = {0.0f, 6.0f, 2.5f},
              glm::vec3 target = glm::vec3(0.0f)) {
    for (const Panel& p : panels) file.add_panel(p.centre, p.half_size, p.material, p.rotation);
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

  // How many pixels a world-space length across the view at `world` covers.
  float pixels_across(glm::vec3 world, float length) const {
    const auto& frame = repository_.per_frame_data_buffers->data;
    const auto pixel_x = [&](glm::vec3 p) {
      const glm::vec4 clip = frame.proj * frame.view * glm::vec4(p, 1.0f);
      return (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(window_.width);
    };
    const glm::vec3 across = glm::vec3(glm::inverse(frame.view)[0]) * (0.5f * length);
    return std::abs(pixel_x(world + across) - pixel_x(world - across));
  }

  static float luminance(glm::vec3 c) { return glm::dot(c, glm::vec3(0.2126f, 0.7152f, 0.0722f)); }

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
      // 8-bit rounding of the texel, and the device's sRGB decoding (within a
      // few tenths of a percent), move its decoding by under 1 %.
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

// A colour texture slot, the material that reads a texture through it, and
// the debug view that shows what it reads.
struct ColourSlot {
  const char* name;
  int debug_mode;
  json (*material)(int texture);
};

class ColourTextureFrameTest : public MaterialLightFrameTest, public ::testing::WithParamInterface<ColourSlot> {};

// Base-colour and emissive textures hold sRGB-encoded colour, which glTF
// filters and averages as the light it encodes. A chequer of black and white
// texels seen from afar, where the sampler reads mip level 2 or beyond, shows
// their mean, 0.5 (averaging the encoded bytes and decoding after gives
// 0.216); textures of one byte value each, seen close (level 0), show that
// byte's IEC 61966-2-1 decoding.
TEST_P(ColourTextureFrameTest, ColourTexturesAreFilteredAndMipmappedInLinearLight) {
  const ColourSlot& slot = GetParam();
  constexpr uint32_t kChequer = 128;
  std::vector<uint8_t> chequer;
  for (uint32_t y = 0; y < kChequer; ++y) {
    for (uint32_t x = 0; x < kChequer; ++x) {
      const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
      chequer.insert(chequer.end(), {v, v, v, 255});
    }
  }
  testing::GltfPanels file;
  const glm::quat upright = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  const std::array<uint8_t, 4> bytes = {10, 60, 128, 200};  // the linear segment, and three on the power
  std::vector<Panel> panels;
  for (size_t k = 0; k < bytes.size(); ++k) {
    const int texture = file.add_texture({bytes[k], bytes[k], bytes[k], 255});
    panels.push_back({"byte", {-2.4f + 1.6f * float(k), 1.6f, 0.0f}, slot.material(texture), upright, 0.6f});
  }
  const Panel chequer_panel{
      "chequer", {0.0f, 0.0f, 0.0f}, slot.material(file.add_texture(kChequer, kChequer, chequer)), upright, 0.4f};
  panels.push_back(chequer_panel);
  debug_mode_ = slot.debug_mode;
  render(panels, file, /*eye=*/{0.0f, 1.0f, 5.0f}, /*target=*/{0.0f, 1.0f, 0.0f});
  if (HasFatalFailure()) return;

  // Four texels or more a pixel: mip level 2 or beyond.
  const float texels_per_pixel = float(kChequer) / pixels_across(chequer_panel.centre, 2.0f * chequer_panel.half_size);
  ASSERT_GE(texels_per_pixel, 4.0f) << "the chequer should be read from mip level 2 or beyond";
  const glm::vec3 far = around(lit_, chequer_panel.centre) / foundation::kLuminanceUnit;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(far[c], 0.5f, 0.03f) << slot.name << " chequer channel " << c;

  for (size_t k = 0; k < bytes.size(); ++k) {
    EXPECT_GE(pixels_across(panels[k].centre, 2.0f * panels[k].half_size), 2.0f)
        << "a byte panel's two texels should be magnified (mip level 0)";
    const glm::vec3 read = around(lit_, panels[k].centre) / foundation::kLuminanceUnit;
    // The device's conversion need not be exact (lavapipe's is within a few
    // tenths of a percent), but it lands on the byte's own decoding, not on a
    // neighbour's: within half an 8-bit step.
    const auto low = float(testing::srgb_to_linear((bytes[k] - 0.5) / 255.0));
    const auto high = float(testing::srgb_to_linear((bytes[k] + 0.5) / 255.0));
    for (int c = 0; c < 3; ++c) {
      EXPECT_GT(read[c], low) << slot.name << " byte " << int(bytes[k]);
      EXPECT_LT(read[c], high) << slot.name << " byte " << int(bytes[k]);
    }
  }
  expect_no_validation_messages();
}

json base_colour_textured(int texture) {
  json m = diffuse({1.0, 1.0, 1.0, 1.0});
  m["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", texture}};
  return m;
}
json emissive_textured(int texture) {
  json m = emitting({1.0, 1.0, 1.0});
  m["emissiveTexture"] = {{"index", texture}};
  return m;
}

INSTANTIATE_TEST_SUITE_P(Slots, ColourTextureFrameTest,
                         ::testing::Values(ColourSlot{"base_colour", 1, base_colour_textured},
                                           ColourSlot{"emissive", 3, emissive_textured}),
                         [](const ::testing::TestParamInfo<ColourSlot>& param) {
                           return std::string(param.param.name);
                         });

class DefaultMaterialFrameTest : public MaterialLightFrameTest, public ::testing::WithParamInterface<int> {};

// glTF's default material, which a primitive without a material takes, is
// white, metallic 1 and roughness 1: so reads a panel without one in the
// albedo, roughness and metallic views, and one whose material gives none of
// its factors.
TEST_P(DefaultMaterialFrameTest, APrimitiveWithoutAMaterialIsWhiteMetallicAndRough) {
  testing::GltfPanels file;
  const glm::quat upright = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  const std::vector<Panel> panels = {
      {"no material", {-1.2f, 1.0f, 0.0f}, json(nullptr), upright},
      {"empty material", {1.2f, 1.0f, 0.0f}, json::object(), upright},
  };
  debug_mode_ = GetParam();
  render(panels, file, /*eye=*/{0.0f, 1.0f, 5.0f}, /*target=*/{0.0f, 1.0f, 0.0f});
  if (HasFatalFailure()) return;

  for (const Panel& panel : panels) {
    const glm::vec3 read = around(lit_, panel.centre) / foundation::kLuminanceUnit;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(read[c], 1.0f, 1e-3f) << panel.name << " channel " << c;
  }
  expect_no_validation_messages();
}

// The albedo, roughness and metallic debug views.
INSTANTIATE_TEST_SUITE_P(
    Views, DefaultMaterialFrameTest, ::testing::Values(1, 6, 7), [](const ::testing::TestParamInfo<int>& param) {
      return std::string(param.param == 1 ? "albedo" : param.param == 6 ? "roughness" : "metallic");
    });

}  // namespace
}  // namespace velmora::graphics
