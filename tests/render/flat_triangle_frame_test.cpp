// Whole frames of glTF's simplest files: a triangle with POSITION alone and no
// material, indexed (the shared Triangle) and not (TriangleWithoutIndices),
// facing the camera under one known sun, with no sky light and no fog. glTF
// asks for flat normals there and gives the default material, so "Scene Lit"
// must show glTF's BRDF, evaluated on the CPU, of a plane with the triangle's
// geometric normal, and no NaN anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtx/quaternion.hpp>
#include <string>
#include <vector>

#include "lighting/lighting_reference.hpp"
#include "support/render_engine_fixture.hpp"

namespace velmora::graphics {
namespace {

namespace fs = std::filesystem;

struct TriangleFile {
  const char* name;
  const char* path;  // under the shared models
};

class FlatTriangleFrameTest : public testing::RenderEngineFixture,
                              public ::testing::WithParamInterface<TriangleFile> {
 protected:
  // Both files hold the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0), counter-clockwise seen from +z.
  static constexpr glm::vec3 kEye{0.35f, 0.35f, 1.4f};
  static constexpr glm::vec3 kTarget{0.35f, 0.35f, 0.0f};
  static constexpr glm::vec3 kSunColour{1.0f, 0.9f, 0.8f};
  static constexpr float kSunIntensity = 2000.0f;

  // Where the ray through the centre of pixel (x, y) meets the plane z = 0.
  glm::vec3 on_plane(const foundation::PerFrameData& frame, uint32_t x, uint32_t y) const {
    const glm::vec2 ndc((float(x) + 0.5f) / float(window_.width) * 2.0f - 1.0f,
                        (float(y) + 0.5f) / float(window_.height) * 2.0f - 1.0f);
    const auto world = [&](float depth) {
      const glm::vec4 p = frame.inv_viewProj * glm::vec4(ndc, depth, 1.0f);
      return glm::vec3(p) / p.w;
    };
    const glm::vec3 a = world(0.2f), b = world(0.8f);
    return a + (b - a) * (a.z / (a.z - b.z));
  }
};

TEST_P(FlatTriangleFrameTest, APositionOnlyTriangleLightsAsAPlaneOfTheDefaultMaterial) {
  init_engine();
  auto& config = engine_.config();
  config.lighting.ibl_mode = 3;  // no image-based light
  config.volumetric.height_fog_density = 0.0f;
  config.volumetric.box_fog_density = 0.0f;

  // The default scene's first directional light becomes the known sun; every other light goes dark.
  const glm::vec3 to_sun = glm::normalize(glm::vec3(-0.3f, 0.4f, 0.8f));
  bool sun_set = false;
  for (auto& [entity, light] : repository_.light_components) {
    light.intensity = 0.0f;
    if (light.type != foundation::LightType::Directional || sun_set) continue;
    light.color = kSunColour;
    light.intensity = kSunIntensity;
    repository_.transform_components.find(entity)->rotation = glm::rotation(glm::vec3(0.0f, 0.0f, -1.0f), -to_sun);
    sun_set = true;
  }
  ASSERT_TRUE(sun_set) << "the default scene should have a directional light";

  repository_.free_camera_mode = true;
  auto& controller = std::get<foundation::FreeFlyCamera>(repository_.camera_components.begin()->second.controller);
  controller.position = kEye;
  controller.orientation = foundation::look_at_orientation(kEye, kTarget, controller.up);
  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(fs::path(VELMORA_SHARED_DIR) / "gltf" / "models" / GetParam().path);
  for (int i = 0; i < 4; ++i) run_frame();
  ::testing::internal::GetCapturedStdout();
  vkDeviceWaitIdle(gpu_.getDevice());
  ASSERT_EQ(repository_.mesh_draws.size(), 1u) << "the triangle should be drawn";
  const std::vector<float> lit = read_luminance("Scene Lit");

  // The light as the engine recorded it for the frame.
  ASSERT_EQ(repository_.directional_lights.size(), 1u);
  const foundation::GpuDirectionalLight& sun = repository_.directional_lights[0];
  ASSERT_LT(glm::length(sun.direction - to_sun), 1e-4f);

  // The default material as material 0 holds it; no texture of its own changes it.
  const foundation::MaterialConstants& defaults = repository_.materials.at(0).config.constants;
  ASSERT_EQ(defaults.flags & 3u, 0u) << "material 0 should take base colour, metallic and roughness from its factors";
  testing::ReferenceSurface surface;
  surface.albedo = glm::vec3(defaults.albedo_factor[0], defaults.albedo_factor[1], defaults.albedo_factor[2]);
  surface.metallic = defaults.metallic;
  surface.roughness = defaults.roughness;
  surface.normal = {0.0f, 0.0f, 1.0f};

  for (size_t i = 0; i < lit.size(); ++i) ASSERT_TRUE(std::isfinite(lit[i])) << "texel " << i / 4;
  const foundation::PerFrameData& frame = repository_.per_frame_data_buffers->data;
  const glm::vec3 eye(frame.inv_view[3]);
  int inside = 0;
  for (uint32_t y = 0; y < window_.height; ++y) {
    for (uint32_t x = 0; x < window_.width; ++x) {
      const glm::vec3 p = on_plane(frame, x, y);
      // Well inside the triangle x >= 0, y >= 0, x + y <= 1: its edge pixels see the background beside them.
      if (std::min({p.x, p.y, 1.0f - p.x - p.y}) < 0.05f) continue;
      const glm::vec3 expected =
          testing::reference_direct(surface, glm::normalize(eye - p), sun.direction, sun.color * sun.intensity);
      const size_t texel = 4 * (size_t(y) * window_.width + x);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(lit[texel + c], expected[c], 0.02f * expected[c] + 1e-3f)
            << GetParam().name << " pixel " << x << ", " << y << " channel " << c;
      }
      if (::testing::Test::HasFailure()) return;
      ++inside;
    }
  }
  EXPECT_GT(inside, 500) << "the triangle should cover much of the view";
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(SharedModels, FlatTriangleFrameTest,
                         ::testing::Values(TriangleFile{"indexed", "Triangle/glTF-Embedded/Triangle.gltf"},
                                           TriangleFile{"not_indexed",
                                                        "TriangleWithoutIndices/glTF-Embedded/"
                                                        "TriangleWithoutIndices.gltf"}),
                         [](const ::testing::TestParamInfo<TriangleFile>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora::graphics
