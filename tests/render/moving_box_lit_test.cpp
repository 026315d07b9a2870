// A box that an animation carries towards the default point light, beside a
// standing twin, through the engine's own frames with ray-traced shadows:
// nothing stands between either top face and the light, so each face point
// is lit as a Lambertian surface under an inverse-square light, its luminance
// proportional to cos(theta) / d^2. Divided by that, the moving face must read
// as the standing one does; a face shadowed by its own traced copy does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/camera_component.hpp"
#include "support/animated_chain_file.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/shadow_visibility.hpp"

namespace velmora::graphics {
namespace {

using nlohmann::json;

// The default point light.
constexpr glm::vec3 kPointLight{0.0f, 6.0f, 0.0f};
constexpr float kBoxScale = 2.5f;
// Where each box's lower corner of the test box goes, before the motion.
constexpr glm::vec3 kStanding{-3.0f, 0.5f, -0.8f};
constexpr glm::vec3 kMovingStart{0.0f, 0.5f, -0.8f};
// Half a metre a second upwards: on a frame of a tenth of a second, five
// times the distance shadow rays start from the surface.
constexpr float kRise = 2.0f, kRiseTime = 4.0f;
constexpr float kFrameTime = 0.1f;
// Rays this close to a face's edges are left out.
constexpr float kMargin = 0.1f;

struct Face {
  glm::vec2 low, high;  // x and z
  float y;
};

Face top_face(const glm::vec3& translation) {
  const glm::vec3 low = translation + kBoxScale * testing::kBoxLow, high = translation + kBoxScale * testing::kBoxHigh;
  return {{low.x, low.z}, {high.x, high.z}, high.y};
}

// Where the ray meets the face's inner part, if it does.
std::optional<glm::vec3> hit(const testing::PixelRay& ray, const Face& face) {
  if (ray.direction.y >= 0.0f) return std::nullopt;
  const glm::vec3 p = ray.origin + ray.direction * ((face.y - ray.origin.y) / ray.direction.y);
  if (p.x < face.low.x + kMargin || p.x > face.high.x - kMargin) return std::nullopt;
  if (p.z < face.low.y + kMargin || p.z > face.high.y - kMargin) return std::nullopt;
  return p;
}

// Luminance over what an upward face at p receives from the light.
float normalised(const std::vector<float>& rgba, size_t pixel, const glm::vec3& p) {
  const glm::vec3 to_light = kPointLight - p;
  const float d2 = glm::dot(to_light, to_light);
  const float cosine = to_light.y / std::sqrt(d2);
  const float luminance = 0.2126f * rgba[4 * pixel] + 0.7152f * rgba[4 * pixel + 1] + 0.0722f * rgba[4 * pixel + 2];
  return luminance * d2 / cosine;
}

class MovingBoxLitTest : public testing::SceneFileFixture {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = kWidth;
    config.windowedHeight = kHeight;
    config.enableVulkanRayTracing = true;
  }

  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 240;
};

TEST_F(MovingBoxLitTest, AFaceMovingTowardsThePointLightIsLitAsAStandingOne) {
  const json nodes = {
      {{"name", "Standing"},
       {"mesh", 0},
       {"translation", {kStanding.x, kStanding.y, kStanding.z}},
       {"scale", {kBoxScale, kBoxScale, kBoxScale}}},
      {{"name", "Moving"},
       {"mesh", 0},
       {"translation", {kMovingStart.x, kMovingStart.y, kMovingStart.z}},
       {"scale", {kBoxScale, kBoxScale, kBoxScale}}},
  };
  const testing::AnimatedChain chain = testing::animated_chain(
      nodes, 1, {0.0f, kRiseTime}, {kMovingStart, kMovingStart + glm::vec3(0.0f, kRise, 0.0f)}, {});
  chain.write(dir_ / "boxes.gltf");

  init_engine();
  repository_.free_camera_mode = true;
  auto& controller = std::get<foundation::FreeFlyCamera>(repository_.camera_components.begin()->second.controller);
  controller.position = glm::vec3(0.0f, 7.5f, 5.5f);
  controller.orientation =
      foundation::look_at_orientation(controller.position, glm::vec3(0.0f, 2.0f, 0.0f), controller.up);
  foundation::RenderConfig& config = engine_.config();
  config.lighting.shading_mode = 2;  // point lights, shadowed by rays
  config.lighting.ibl_mode = 3;      // no image-based light
  config.lighting.shadow_mode = 0;
  config.volumetric.density_modifier = 0.0f;

  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(dir_ / "boxes.gltf");
  run_frame(kFrameTime);  // imports; the animation's second update
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  ASSERT_EQ(repository_.mesh_draws.size(), 2u);
  ASSERT_EQ(repository_.animation_components.size(), 1u);
  const foundation::AnimationComponent& animation = repository_.animation_components.begin()->second;

  for (int frame = 1; frame <= 4; ++frame) {
    run_frame(kFrameTime);
    const double t = animation.translation.current_time;
    ASSERT_GT(t, 0.0) << "the box should be moving";
    const json posed = chain.at(t);
    const glm::vec3 moving(posed["nodes"][1]["translation"][0].get<float>(),
                           posed["nodes"][1]["translation"][1].get<float>(),
                           posed["nodes"][1]["translation"][2].get<float>());
    const Face faces[2] = {top_face(kStanding), top_face(moving)};

    const std::vector<float> lit = read_luminance("Scene Lit");
    ASSERT_EQ(lit.size(), size_t{kWidth} * kHeight * 4);
    std::vector<float> values[2];
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const testing::PixelRay ray =
            testing::pixel_ray(repository_.per_frame_data_buffers->data, x, y, kWidth, kHeight);
        for (int box = 0; box < 2; ++box) {
          if (const auto p = hit(ray, faces[box])) values[box].push_back(normalised(lit, size_t{y} * kWidth + x, *p));
        }
      }
    }
    const std::string at = " on frame " + std::to_string(frame) + " at " + std::to_string(t) + " s";
    ASSERT_GT(values[0].size(), 150u) << "the standing top face should be in view" << at;
    ASSERT_GT(values[1].size(), 150u) << "the moving top face should be in view" << at;
    const float standing = testing::median(values[0]);
    ASSERT_GT(standing, 0.0f) << at;
    std::vector<float> relative;
    for (const float v : values[1]) relative.push_back(v / standing);
    std::sort(relative.begin(), relative.end());
    EXPECT_NEAR(testing::median(relative), 1.0f, 0.05f) << "the moving face as a whole" << at;
    // Within the specular lobe's spread over a face seen from one side.
    EXPECT_GT(relative[relative.size() / 20], 0.9f) << "the darkest twentieth of the moving face" << at;
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora::graphics
