// Whole frames of the default scene seen towards its sun through the densest
// fog the editor allows: every half-float target of the frame, the four fog
// volumes among them, and "Scene Final" hold finite values below a half
// float's largest, in the first frame (no exposure measured yet) and once
// the exposure has followed the fog, with the default droplets and the
// largest ones, whose lobe towards the sun is sharpest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtx/quaternion.hpp>
#include <string>
#include <vector>

#include "foundation/camera_component.hpp"
#include "foundation/default_sun.hpp"
#include "support/gltf_panels.hpp"
#include "support/read_back.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

using glm::vec3;

constexpr float kHalfMax = 65504.0f;

class VolumetricRangeFrameTest : public testing::SceneFileFixture {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = 160;
    config.windowedHeight = 120;
    config.enableVulkanRayTracing = false;
  }

  // Names of the half-float targets of the frame (not the cube maps) holding
  // a value that is not finite or not below a half float's largest.
  std::vector<std::string> targets_out_of_range(size_t& checked) {
    vkDeviceWaitIdle(gpu_.getDevice());
    std::vector<std::string> bad;
    checked = 0;
    for (const auto& [handle, edge] : engine_.frame_graph().edges) {
      const auto* image = dynamic_cast<const foundation::ImageInstance*>(edge->resource.get());
      if (image == nullptr) continue;
      const VkFormat format = image->image_template.format;
      if (format != VK_FORMAT_R16G16B16A16_SFLOAT && format != VK_FORMAT_R16_SFLOAT) continue;
      if (image->image_template.image_type == foundation::ImageType::Cubemap) continue;
      const std::vector<float> values =
          testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, *image));
      const size_t out = static_cast<size_t>(std::count_if(
          values.begin(), values.end(), [](float v) { return !(std::isfinite(v) && std::abs(v) < kHalfMax); }));
      if (out != 0) bad.push_back(image->name + " (" + std::to_string(out) + " values)");
      ++checked;
    }
    return bad;
  }
};

TEST_F(VolumetricRangeFrameTest, TheDensestFogTowardsTheSunStaysWithinHalfFloatsInEveryTarget) {
  // A grey panel near the sun's direction, so that lit pixels see the fog
  // towards the sun; the camera stands in the uniform fog below the ground
  // fog's falloff and inside the fog box.
  const vec3 to_sun = -glm::normalize(foundation::kDefaultSunTravel);
  const vec3 eye(0.0f);
  const vec3 aside = glm::normalize(glm::cross(to_sun, vec3(0.0f, 0.0f, 1.0f)));
  const vec3 panel_centre = eye + 20.0f * glm::normalize(to_sun + 0.3f * aside);
  testing::GltfPanels file;
  const nlohmann::json grey = {
      {"pbrMetallicRoughness",
       {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", {0.5, 0.5, 0.5, 1.0}}}}};
  // Facing the camera: +y turned onto the direction back to the eye.
  const vec3 facing = glm::normalize(eye - panel_centre);
  file.add_panel(panel_centre, 4.0f, grey, glm::rotation(vec3(0.0f, 1.0f, 0.0f), facing));
  file.write(dir_ / "panel.gltf");

  init_engine();
  auto& fog = engine_.config().volumetric;
  fog.density_modifier = 100.0f;
  fog.height_fog_density = 100.0f;
  fog.height_fog_falloff = 0.0001f;
  fog.box_fog_density = 100.0f;
  fog.box_position = eye;
  fog.box_size = vec3(1000.0f);
  fog.scattering_factor = 1.0f;
  repository_.free_camera_mode = true;
  auto& camera = repository_.camera_components.begin()->second;
  auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
  controller.position = eye;
  controller.orientation = foundation::look_at_orientation(eye, eye + to_sun + 0.15f * aside, controller.up);
  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(dir_ / "panel.gltf");
  run_frame();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(repository_.mesh_draws.size(), 1u);

  // The default droplets, then the largest.
  for (const float droplet : {fog.phase_anisotropy, 50.0f}) {
    SCOPED_TRACE("droplet size " + std::to_string(droplet));
    fog.phase_anisotropy = droplet;
    for (int frame = 0; frame < 6; ++frame) {
      run_frame();
      if (frame != 0 && frame != 5) continue;
      size_t checked = 0;
      const std::vector<std::string> bad = targets_out_of_range(checked);
      EXPECT_TRUE(bad.empty()) << "frame " << frame << ": " << ::testing::PrintToString(bad);
      EXPECT_GE(checked, 10u) << "the G-buffer, the scene's targets, the fog volumes and the average";
    }
  }
  // The panel is drawn and lit by the fog in front of it.
  const std::vector<float> lit = read_luminance("Scene Lit");
  size_t lit_pixels = 0;
  for (size_t i = 0; i < lit.size(); i += 4) lit_pixels += lit[i + 3] > 0.0f && lit[i] > 0.0f ? 1 : 0;
  EXPECT_GT(lit_pixels, 100u);
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora::graphics
