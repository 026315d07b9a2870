// An alpha-masked card over a floor, through the engine's own frame: its
// texture is transparent on the card's -x half and opaque on its +x half, so
// by glTF's MASK mode only the +x half is there and only that half may
// shadow the floor. Once through the shadow map (the default sun, ray tracing
// off) and once through the ray query (the default point light, which rays
// shadow). Every floor pixel is classified by where its ray towards the light
// crosses the card's plane; the light's visibility at it is the ratio of
// "Scene Lit" with shadows on to shadows off under that light alone, in clear
// air, taken relative to the floor that no part of the card can shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/camera_component.hpp"
#include "foundation/default_sun.hpp"
#include "support/gltf_panels.hpp"
#include "support/read_back.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/shadow_visibility.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr float kCardHeight = 1.5f;
constexpr float kCardHalf = 2.0f;
constexpr float kFloorHalf = 8.0f;
// Crossings this close to the card's edges or to the seam between its halves
// are left out: the shadow map's texels are a few centimetres wide at best.
constexpr float kMargin = 0.4f;
// The default point light, above the card.
constexpr glm::vec3 kPointLight{0.0f, 6.0f, 0.0f};

enum class Under { TransparentHalf, OpaqueHalf, OpenFloor, Unclear };

// Where the ray from floor point p towards the light crosses the card's plane.
Under under(glm::vec3 p, glm::vec3 towards_light) {
  const glm::vec3 crossing = p + towards_light * ((kCardHeight - p.y) / towards_light.y);
  const float outside = std::max(std::abs(crossing.x), std::abs(crossing.z)) - kCardHalf;
  if (outside > kMargin) return Under::OpenFloor;
  if (outside > -kMargin) return Under::Unclear;
  if (crossing.x < -kMargin) return Under::TransparentHalf;
  if (crossing.x > kMargin) return Under::OpaqueHalf;
  return Under::Unclear;
}

json diffuse_grey() {
  return {{"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", {0.5, 0.5, 0.5, 1.0}}}}};
}

class MaskedShadowTest : public testing::SceneFileFixture {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = kWidth;
    config.windowedHeight = kHeight;
    config.enableVulkanRayTracing = ray_tracing_;
  }

  // The floor and the card above it, under the default lights; the editor
  // camera below the card's height, so that it sees the floor beneath it.
  void build_scene(int shading_mode) {
    testing::GltfPanels file;
    // 16 by 16 texels: u below 0.5 (the card's -x half) alpha 0, the rest alpha 1.
    std::vector<unsigned char> texels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) texels.insert(texels.end(), {255, 255, 255, uint8_t(x < 8 ? 0 : 255)});
    }
    const int cut_out = file.add_texture(16, 16, texels);
    json card = diffuse_grey();
    card["alphaMode"] = "MASK";
    card["alphaCutoff"] = 0.5;
    card["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", cut_out}};
    file.add_panel(glm::vec3(0.0f), kFloorHalf, diffuse_grey());
    file.add_panel(glm::vec3(0.0f, kCardHeight, 0.0f), kCardHalf, card);
    file.write(dir_ / "card.gltf");

    init_engine();
    repository_.free_camera_mode = true;
    auto& camera = repository_.camera_components.begin()->second;
    auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
    controller.position = glm::vec3(7.0f, 1.0f, 0.0f);
    controller.orientation = foundation::look_at_orientation(controller.position, glm::vec3(0.0f), controller.up);

    foundation::RenderConfig& config = engine_.config();
    config.lighting.shading_mode = shading_mode;
    config.lighting.ibl_mode = 3;  // no image-based light
    config.volumetric.density_modifier = 0.0f;
    ::testing::internal::CaptureStdout();
    scene_manager_.set_pending_scene_path(dir_ / "card.gltf");
    for (int i = 0; i < 4; ++i) run_frame();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(repository_.mesh_draws.size(), 2u) << "the floor and the card should be drawn";
  }

  std::vector<float> scene_lit(int shadow_mode) {
    engine_.config().lighting.shadow_mode = shadow_mode;
    for (int i = 0; i < 3; ++i) run_frame();
    vkDeviceWaitIdle(gpu_.getDevice());
    return testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, graph_image("Scene Lit")));
  }

  // Where the ray through the centre of pixel (x, y) meets the floor; the
  // camera sits below the card, so a ray going down meets nothing else first.
  std::optional<glm::vec3> floor_at(uint32_t x, uint32_t y) const {
    return testing::floor_hit(testing::pixel_ray(repository_.per_frame_data_buffers->data, x, y, kWidth, kHeight),
                              kFloorHalf);
  }

  // Renders with shadows on and off and checks the floor under each part of
  // the card; `towards_light` gives the direction from a floor point to the light.
  template <typename TowardsLight>
  void expect_shadow_of_opaque_half_only(TowardsLight towards_light) {
    const std::vector<float> shadowed = scene_lit(0);
    const std::vector<float> unshadowed = scene_lit(1);
    ASSERT_EQ(shadowed.size(), size_t{kWidth} * kHeight * 4);

    const auto floor = testing::classified_visibility<Under>(
        shadowed, unshadowed, kWidth, kHeight,
        [&](uint32_t x, uint32_t y) -> std::optional<Under> {
          const auto p = floor_at(x, y);
          if (!p) return std::nullopt;
          return under(*p, towards_light(*p));
        },
        [](Under where) { return where == Under::OpenFloor; });
    ASSERT_GT(floor.open_pixels, 200u) << "open floor should be in view";
    ASSERT_GT(floor.open_median, 0.0f);

    int transparent = 0, opaque = 0;
    float darkest_transparent = INFINITY, brightest_opaque = 0.0f;
    for (const auto& [where, visibility] : floor.pixels) {
      if (where == Under::TransparentHalf) {
        ++transparent;
        darkest_transparent = std::min(darkest_transparent, visibility);
      } else if (where == Under::OpaqueHalf) {
        ++opaque;
        brightest_opaque = std::max(brightest_opaque, visibility);
      }
    }
    ASSERT_GT(transparent, 200) << "floor under the card's transparent half should be in view";
    ASSERT_GT(opaque, 200) << "floor under the card's opaque half should be in view";
    EXPECT_GE(darkest_transparent, 0.95f) << "the transparent half should let the light through, as the open floor";
    EXPECT_LE(brightest_opaque, 0.05f) << "the opaque half should shadow the floor";
    expect_no_validation_messages();
  }

  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 240;
  bool ray_tracing_ = false;
};

TEST_F(MaskedShadowTest, TheShadowMapHoldsOnlyTheOpaqueHalfOfAMaskedCard) {
  build_scene(/*shading_mode=*/1);  // directional lights: the sun, through the shadow map
  if (HasFatalFailure()) return;
  const glm::vec3 to_sun = -glm::normalize(foundation::kDefaultSunTravel);
  expect_shadow_of_opaque_half_only([&](glm::vec3) { return to_sun; });
}

class MaskedShadowRayQueryTest : public MaskedShadowTest {
 protected:
  MaskedShadowRayQueryTest() { ray_tracing_ = true; }
};

TEST_F(MaskedShadowRayQueryTest, ShadowRaysPassThroughTheTransparentHalfOfAMaskedCard) {
  build_scene(/*shading_mode=*/2);  // point lights: shadowed by rays
  if (HasFatalFailure()) return;
  ASSERT_TRUE(repository_.tlas) << "the scene's structure should be built";
  expect_shadow_of_opaque_half_only([](glm::vec3 p) { return glm::normalize(kPointLight - p); });
}

}  // namespace
}  // namespace velmora::graphics
