// "Scene Lit" from image-based light (per mode, with the table addressed by
// N.V and roughness and the irradiance map by the normal), ambient occlusion,
// fog, and the debug views.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/luminance_unit.hpp"
#include "lighting/lighting_fixture.hpp"

namespace velmora {
namespace {

using testing::ReferenceSurface;

// Cube faces in the order +X, -X, +Y, -Y, +Z, -Z.
const std::array<glm::vec3, 6> kIrradianceFaces = {glm::vec3(0.9f, 0.1f, 0.1f), glm::vec3(0.1f, 0.9f, 0.1f),
                                                   glm::vec3(0.2f, 0.4f, 1.2f), glm::vec3(0.3f, 0.3f, 0.0f),
                                                   glm::vec3(0.6f, 0.5f, 0.4f), glm::vec3(0.0f, 0.2f, 0.2f)};
constexpr glm::vec3 kEnvironment{0.5f, 0.6f, 0.7f};

glm::vec2 lut_texel(uint32_t column, uint32_t row) {
  return {0.3f + 0.15f * float(column), 0.02f + 0.03f * float(row)};
}

class LightingAmbient : public testing::LightingFixture {
 protected:
  void SetUp() override {
    LightingFixture::SetUp();
    if (gpu_.getDevice() == VK_NULL_HANDLE) return;
    // The left half faces up, the rest faces the camera, so that the
    // irradiance map is read along two different normals.
    fill_gbuffer([](uint32_t x, uint32_t y) {
      ReferenceSurface s = varied_surface(x, y);
      if (x < kWidth / 2) s.normal = {0.0f, 1.0f, 0.0f};
      return s;
    });
    fill_environment({kEnvironment, kEnvironment, kEnvironment, kEnvironment, kEnvironment, kEnvironment});
    fill_irradiance(kIrradianceFaces);
    fill_brdf_lut(lut_texel);
    make_pass();
  }

  // The reference environment of a pixel, or nothing where N.V lies on a
  // border between table columns and nearest sampling could take either.
  static std::optional<testing::ReferenceEnvironment> environment_of(const ReferenceSurface& s, glm::vec3 v) {
    const float n_dot_v = std::clamp(glm::dot(s.normal, v), 0.0f, 1.0f);
    const float u = n_dot_v * float(kLutSize);
    if (u > 0.0f && u < float(kLutSize) && std::abs(u - std::round(u)) < 0.02f) return std::nullopt;
    const auto column = std::min<uint32_t>(static_cast<uint32_t>(u), kLutSize - 1);
    const auto row = std::min<uint32_t>(static_cast<uint32_t>(s.roughness * float(kLutSize)), kLutSize - 1);
    testing::ReferenceEnvironment environment;
    environment.irradiance = s.normal.y > 0.5f ? kIrradianceFaces[2] : kIrradianceFaces[4];
    environment.prefiltered = kEnvironment;
    environment.split_sum = lut_texel(column, row);
    return environment;
  }
};

TEST_F(LightingAmbient, ImageBasedLightPerModeWithOcclusion) {
  struct Case {
    std::string name;
    int ibl_mode;
    bool diffuse, specular;
    float screen_occlusion;
  };
  const std::vector<Case> cases = {{"full", 0, true, true, 1.0f},
                                   {"only diffuse", 1, true, false, 1.0f},
                                   {"only specular", 2, false, true, 1.0f},
                                   {"off", 3, false, false, 1.0f},
                                   {"full, half occluded", 0, true, true, 0.5f}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    config_.ibl_mode = test.ibl_mode;
    fill_occlusion(test.screen_occlusion);
    const auto pixels = run();
    uint32_t compared = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const glm::vec4 actual = pixels[y * kWidth + x];
        if ((x + y) % 7 == 0) {
          expect_near(actual, glm::vec4(0.0f), x, y);
          continue;
        }
        const ReferenceSurface s = stored_surface(x, y);
        const glm::vec3 p = world_position(x, y, plane_depth());
        const glm::vec3 v = view_vector(p);
        auto environment = environment_of(s, v);
        if (!environment) continue;
        environment->diffuse = test.diffuse;
        environment->specular = test.specular;
        const glm::vec3 ambient =
            testing::reference_image_based(s, v, *environment) * s.occlusion * test.screen_occlusion;
        expect_near(actual, glm::vec4(testing::reference_emitted(s) + ambient, 1.0f), x, y);
        ++compared;
      }
    }
    EXPECT_GT(compared, kWidth * kHeight / 2);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST_F(LightingAmbient, FogDimsTheSurfaceAndAddsItsLight) {
  config_.ibl_mode = 3;
  const glm::vec4 fog(0.1f, 0.2f, 0.3f, 0.5f);
  fill_scattering(fog);
  const auto pixels = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The sky pass adds its own air.
      const bool background = (x + y) % 7 == 0;
      const glm::vec3 expected = background ? glm::vec3(0.0f) : testing::reference_emitted(stored_surface(x, y)) * fog.a + glm::vec3(fog);
      expect_near(pixels[y * kWidth + x], glm::vec4(expected, background ? 0.0f : 1.0f), x, y);
    }
  }
}

// Each texel of the integrated volume holds the fog from the near plane to
// its cell's far face. A surface receives the fog up to its own view depth,
// whose slice coordinate the grid defines: the camera's near and far planes
// at 0 and 1, spaced exponentially. Rows stand at view distances from 0.2 to
// 20, the nearest inside the first cell, where the fog thins to none at the
// near plane.
TEST_F(LightingAmbient, FogIsReadUpToTheSurfacesViewDepth) {
  config_.ibl_mode = 3;
  const auto distance_of_row = [](uint32_t y) { return 0.2f * std::pow(100.0f, float(y) / float(kHeight - 1)); };
  fill_depth([&](uint32_t, uint32_t y) {
    const glm::vec4 clip = frame_.proj * glm::vec4(0.0f, 0.0f, -distance_of_row(y), 1.0f);
    return clip.z / clip.w;
  });
  // An integral that grows linearly along the slices from clear air at the
  // near plane, so that filtering between the stored faces gives it back exactly.
  const auto fog = [](float w) { return glm::vec4(0.5f * w, 0.2f * w, 0.4f * w, 1.0f - 0.8f * w); };
  fill_scattering(fog);
  const auto pixels = run();
  int in_first_cell = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    const float w = std::log(distance_of_row(y) / frame_.znear) / std::log(frame_.zfar / frame_.znear);
    ASSERT_LT(w, 1.0f);
    in_first_cell += w < 1.0f / kFroxelSlices ? 1 : 0;
    for (uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec4 f = fog(w);
      const glm::vec3 expected = testing::reference_emitted(stored_surface(x, y)) * f.a + glm::vec3(f);
      expect_near(pixels[y * kWidth + x], glm::vec4(expected, 1.0f), x, y);
    }
  }
  EXPECT_GE(in_first_cell, 2);
}

TEST_F(LightingAmbient, DebugViewsShowTheirChannel) {
  foundation::GpuDirectionalLight sun;
  sun.direction = {0.0f, 0.0f, 1.0f};
  sun.view_projection = 0;
  foundation::LightViewProj sun_view_proj;
  sun_view_proj.view = glm::lookAt(glm::vec3(0.0f, 0.0f, 11.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  sun_view_proj.proj = glm::orthoRH_ZO(-8.0f, 8.0f, -8.0f, 8.0f, 0.1f, 20.0f);
  directional_lights_ = {sun};
  view_projections_ = {sun_view_proj};
  write_lights();
  // Emissive values of a few tenths, which the emissive view shows as they are stored.
  fill_gbuffer([](uint32_t x, uint32_t y) {
    ReferenceSurface s = varied_surface(x, y);
    s.emissive = glm::vec3(0.5f, 0.25f, 0.1f) * float((x + 1) % 3);
    return s;
  });

  using View = std::function<glm::vec3(const ReferenceSurface&, glm::vec3 p)>;
  const float depth = plane_depth();
  const std::vector<std::pair<int, View>> views = {
      {1, [](const ReferenceSurface& s, glm::vec3) { return s.albedo; }},
      {2, [](const ReferenceSurface& s, glm::vec3) { return s.normal * 0.5f + 0.5f; }},
      {3, [](const ReferenceSurface& s, glm::vec3) { return s.emissive; }},
      {4, [](const ReferenceSurface& s, glm::vec3) { return glm::vec3(s.occlusion, s.roughness, s.metallic); }},
      {5, [](const ReferenceSurface& s, glm::vec3) { return glm::vec3(s.occlusion); }},
      {6, [](const ReferenceSurface& s, glm::vec3) { return glm::vec3(s.roughness); }},
      {7, [](const ReferenceSurface& s, glm::vec3) { return glm::vec3(s.metallic); }},
      {8, [](const ReferenceSurface&, glm::vec3 p) { return p; }},
      {9, [depth](const ReferenceSurface&, glm::vec3) { return glm::vec3(depth); }},
      {10, [this](const ReferenceSurface&, glm::vec3 p) { return light_space(p); }},
  };
  constexpr float kUnit = foundation::kLuminanceUnit;
  constexpr float kHalfMax = 65504.0f;
  for (const auto& [mode, view] : views) {
    SCOPED_TRACE("debug mode " + std::to_string(mode));
    config_.debug_mode = mode;
    const auto pixels = run();
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool background = (x + y) % 7 == 0;
        // A debug value of 1 is written as the luminance unit, within what a half float holds.
        const glm::vec3 value = glm::clamp(view(stored_surface(x, y), world_position(x, y, depth)),
                                           glm::vec3(-kHalfMax / kUnit), glm::vec3(kHalfMax / kUnit));
        const glm::vec4 expected = background ? glm::vec4(0.0f) : glm::vec4(value, 1.0f);
        const glm::vec4 pixel = pixels[y * kWidth + x];
        expect_near(glm::vec4(glm::vec3(pixel) / kUnit, pixel.a), expected, x, y);
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace velmora
