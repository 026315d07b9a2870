// "Scene Lit" held to what physics says of a lit surface, not to a copy of the
// shader: a Lambert plane under a point light falls off with the inverse
// square of the distance and the cosine of the angle, a directional light at
// 60 degrees gives half of what it gives at normal incidence, a white furnace
// returns no more light than the environment sends, and a shadow map with an
// occluder darkens exactly the pixels behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <string>
#include <vector>

#include "foundation/luminance_unit.hpp"
#include "lighting/lighting_fixture.hpp"

namespace velmora {
namespace {

using testing::ReferenceSurface;

constexpr float kPi = 3.14159265358979f;

// A white, fully rough dielectric facing the camera: as near to a Lambert
// reflector as the model comes. Its 4 % Fresnel reflection and broad specular
// lobe keep it within a few per cent of albedo / pi.
ReferenceSurface lambert_surface(uint32_t, uint32_t) {
  ReferenceSurface s;
  s.albedo = glm::vec3(1.0f);
  s.metallic = 0.0f;
  s.roughness = 1.0f;
  s.normal = {0.0f, 0.0f, 1.0f};
  return s;
}

class LightingPhysics : public testing::LightingFixture {
 protected:
  void SetUp() override {
    LightingFixture::SetUp();
    if (gpu_.getDevice() == VK_NULL_HANDLE) return;
    fill_gbuffer(lambert_surface);
    const float plane = plane_depth();
    fill_depth([plane](uint32_t, uint32_t) { return plane; });
    config_.ibl_mode = 3;  // no image-based light
  }

  glm::vec3 plane_point(uint32_t x, uint32_t y) const { return world_position(x, y, plane_depth()); }
};

// Irradiance E = I cos(theta) / d^2 on the plane z = 1 under a bulb above it;
// a Lambert surface sends E / pi back. Moving the bulb twice as far along the
// same line quarters what every pixel under that line receives.
TEST_F(LightingPhysics, PointLightFallsOffWithTheInverseSquareOfTheDistance) {
  foundation::GpuPointLight bulb{{1.0f, 1.0f, 1.0f}, 2.0f, {0.4f, -0.3f, 2.0f}, 0.0f};
  point_lights_ = {bulb};
  write_lights();
  make_pass();
  const auto near_pixels = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec3 p = plane_point(x, y);
      const glm::vec3 to_light = bulb.position - p;
      const float d = glm::length(to_light);
      const float irradiance = bulb.intensity * (to_light.z / d) / (d * d);
      const float expected = irradiance / kPi;
      const glm::vec4 actual = near_pixels[y * kWidth + x];
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected, 0.04f * expected) << x << ", " << y;
    }
  }

  // From 1 above the plane to 2 above it, straight over the plane point (0.4, -0.3, 1).
  point_lights_[0].position = {0.4f, -0.3f, 3.0f};
  write_lights();
  const auto far_pixels = run();
  const glm::vec3 foot(0.4f, -0.3f, 1.0f);
  int compared = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (glm::length(plane_point(x, y) - foot) > 0.3f) continue;
      // Close under the bulb the angle hardly changes between the two heights.
      const glm::vec3 p = plane_point(x, y);
      const auto irradiance = [&](glm::vec3 light) {
        const glm::vec3 l = light - p;
        return l.z / std::pow(glm::length(l), 3.0f);
      };
      const float ratio = irradiance({0.4f, -0.3f, 3.0f}) / irradiance({0.4f, -0.3f, 2.0f});
      ASSERT_NEAR(ratio, 0.25f, 0.03f);
      EXPECT_NEAR(far_pixels[y * kWidth + x].g / near_pixels[y * kWidth + x].g, ratio, 0.01f) << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
  expect_no_validation_messages();
}

// KHR_lights_punctual's range: the inverse-square light is windowed by
// clamp(1 - (d / r)^4, 0, 1), nothing more. Against the same bulb without a
// range, every pixel keeps exactly that share: three quarters at 0.7 r, and
// nothing from the range on.
TEST_F(LightingPhysics, APointLightsRangeWindowsItAsKhrLightsPunctualDefines) {
  foundation::GpuPointLight bulb{{1.0f, 1.0f, 1.0f}, 2.0f, {0.3f, -0.2f, 2.0f}, 0.0f};
  constexpr float kRange = 2.2f;
  point_lights_ = {bulb};
  write_lights();
  make_pass();
  const auto unlimited = run();
  point_lights_[0].range = kRange;
  write_lights();
  const auto ranged = run();

  int dark = 0, windowed = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const float ratio = glm::length(bulb.position - plane_point(x, y)) / kRange;
      const float window = std::clamp(1.0f - std::pow(ratio, 4.0f), 0.0f, 1.0f);
      const size_t i = y * kWidth + x;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ranged[i][c], window * unlimited[i][c], 2e-3f * unlimited[i][c] + 1e-5f)
            << x << ", " << y << " at " << ratio << " of the range";
      }
      if (window == 0.0f) ++dark;
      if (ratio > 0.6f && ratio < 0.95f) ++windowed;
    }
  }
  EXPECT_GT(dark, 20);
  EXPECT_GT(windowed, 20);
  expect_no_validation_messages();
}

// Lambert's cosine law: the plane lit at 60 degrees from its normal receives
// half the light it receives at normal incidence.
TEST_F(LightingPhysics, DirectionalLightAtSixtyDegreesGivesHalfOfNormalIncidence) {
  foundation::GpuDirectionalLight sun;
  sun.color = glm::vec3(1.0f);
  sun.intensity = 3.0f;
  sun.direction = {0.0f, 0.0f, 1.0f};
  sun.view_projection = 7;  // no entry: no shadow map to consult
  directional_lights_ = {sun};
  write_lights();
  make_pass();
  const auto overhead = run();
  directional_lights_[0].direction = {std::sin(glm::radians(60.0f)), 0.0f, std::cos(glm::radians(60.0f))};
  write_lights();
  const auto slanted = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec4 straight = overhead[y * kWidth + x];
      // E / pi for a Lambert reflector under illuminance E.
      EXPECT_NEAR(straight.g, sun.intensity / kPi, 0.04f * sun.intensity / kPi) << x << ", " << y;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(slanted[y * kWidth + x][c] / straight[c], 0.5f, 0.02f) << x << ", " << y << " channel " << c;
      }
    }
  }
  expect_no_validation_messages();
}

// A white furnace: inside a uniform white environment a surface that absorbs
// nothing returns at most the environment's radiance, and close to it. The
// irradiance map of a uniform environment of radiance 1 holds 1 (it stores the
// cosine-weighted mean radiance), every mip of the environment holds 1, and the
// BRDF table is the engine's own.
TEST_F(LightingPhysics, WhiteFurnaceReturnsCloseToTheEnvironmentAndNeverMore) {
  use_engine_brdf_table();
  const glm::vec3 white(1.0f);
  fill_environment({white, white, white, white, white, white});
  fill_irradiance({white, white, white, white, white, white});
  config_.ibl_mode = 0;

  struct Case {
    std::string name;
    float metallic;
    float roughness;
    float lowest;
  };
  // A rough dielectric loses what its multiple scattering would return; a
  // smooth metal reflects nearly all.
  const std::vector<Case> cases = {{"rough dielectric", 0.0f, 1.0f, 0.85f},
                                   {"half-rough dielectric", 0.0f, 0.5f, 0.85f},
                                   {"smooth metal", 1.0f, 0.05f, 0.9f},
                                   {"rough metal", 1.0f, 0.8f, 0.5f}};
  make_pass();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fill_gbuffer([&test](uint32_t x, uint32_t y) {
      ReferenceSurface s = lambert_surface(x, y);
      s.metallic = test.metallic;
      s.roughness = test.roughness;
      // Normals tilted across the image, so N.V ranges from 1 to about 0.5.
      const float u = float(x) / float(kWidth - 1) - 0.5f;
      const float v = float(y) / float(kHeight - 1) - 0.5f;
      s.normal = glm::normalize(glm::vec3(1.6f * u, 1.6f * v, 1.0f));
      return s;
    });
    const auto pixels = run();
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          const float value = pixels[y * kWidth + x][c];
          // The 8-bit table and half-float storage allow a few thousandths over.
          EXPECT_LE(value, 1.0f + 6e-3f) << x << ", " << y;
          EXPECT_GE(value, test.lowest) << x << ", " << y;
        }
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  expect_no_validation_messages();
}

// The sun straight down an orthographic shadow map of one world unit a texel;
// an occluder covers the map's right half. The comparison is filtered
// bilinearly between texel centres: pixels whose two nearest texel columns
// both lie behind the occluder get no sunlight, those whose columns both miss
// it get all of it, and in between the light ramps with the distance from the
// texel centres, as linear filtering weighs them.
TEST_F(LightingPhysics, AShadowMapOccluderDarkensExactlyTheOccludedPixels) {
  foundation::GpuDirectionalLight sun;
  sun.color = glm::vec3(1.0f);
  sun.intensity = 2.0f;
  sun.direction = {0.0f, 0.0f, 1.0f};
  sun.view_projection = 0;
  foundation::LightViewProj light;
  light.view = glm::lookAt(glm::vec3(0.0f, 0.0f, 11.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  light.proj = glm::orthoRH_ZO(-4.0f, 4.0f, -4.0f, 4.0f, 0.1f, 20.0f);
  directional_lights_ = {sun};
  view_projections_ = {light};
  write_lights();
  fill_gbuffer([](uint32_t x, uint32_t y) {
    ReferenceSurface s = lambert_surface(x, y);
    s.emissive = glm::vec3(0.01f / foundation::kLuminanceUnit);
    return s;
  });
  make_pass();

  fill_shadow_map(1.0f);
  const auto unshadowed = run();
  directional_count_ = 0u;
  const auto unlit = run();
  directional_count_.reset();
  // Depth 0.2 lies between the light and the plane (at about 0.5).
  constexpr uint32_t kFirstOccludedColumn = kShadowSize / 2;
  fill_shadow_map([](uint32_t x, uint32_t) { return x >= kFirstOccludedColumn ? 0.2f : 1.0f; });
  const auto shadowed = run();

  int dark = 0, lit = 0, partial = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec3 coord = light_space(plane_point(x, y));
      ASSERT_NEAR(coord.z, 0.5f, 0.05f);
      // Position among the texel centres, which sit at column + 0.5.
      const float between = coord.x * float(kShadowSize) - 0.5f;
      const int left = static_cast<int>(std::floor(between));
      const float right_weight = between - float(left);
      const float visibility = (left < int(kFirstOccludedColumn) ? 1.0f - right_weight : 0.0f) +
                               (left + 1 < int(kFirstOccludedColumn) ? right_weight : 0.0f);
      const size_t i = y * kWidth + x;
      expect_near(shadowed[i], unlit[i] + visibility * (unshadowed[i] - unlit[i]), x, y);
      if (visibility == 0.0f) ++dark;
      else if (visibility == 1.0f) ++lit;
      else ++partial;
    }
  }
  EXPECT_GT(dark, 20);
  EXPECT_GT(lit, 20);
  EXPECT_GT(partial, 0);
  expect_no_validation_messages();
}

// Records past the counts, left from an earlier frame, never reach the
// picture, even when they hold garbage: the output is what the live records
// alone give, and finite.
TEST_F(LightingPhysics, StaleLightRecordsPastTheCountsAddNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = 1e30f;
  foundation::GpuDirectionalLight sun{{1.0f, 1.0f, 1.0f}, 1.0f, {0.0f, 0.0f, 1.0f}, 5};
  foundation::GpuDirectionalLight stale_sun{{nan, 1.0f, 1.0f}, huge, {0.0f, 0.0f, 1.0f}, 1};
  foundation::GpuPointLight bulb{{1.0f, 0.5f, 0.2f}, 1.0f, {0.5f, 0.5f, 2.0f}, 0.0f};
  foundation::GpuPointLight stale_bulb{{huge, nan, 1.0f}, huge, {0.0f, 0.0f, 1.5f}, 0.0f};
  foundation::GpuSpotLight spot{{0.2f, 0.5f, 1.0f}, 3.0f, {0.0f, 0.0f, 3.0f}, 0.0f, {0.0f, 0.0f, -1.0f}, 0.9f, 0.7f};
  foundation::GpuSpotLight stale_spot = spot;
  stale_spot.intensity = huge;
  stale_spot.color = {nan, nan, nan};

  config_.shadow_mode = 1;
  directional_lights_ = {sun, foundation::GpuDirectionalLight{}};
  point_lights_ = {bulb, bulb, foundation::GpuPointLight{}, foundation::GpuPointLight{}};
  spot_lights_ = {spot, foundation::GpuSpotLight{}, foundation::GpuSpotLight{}};
  directional_count_ = 1u;
  point_count_ = 2u;
  spot_count_ = 1u;
  write_lights();
  make_pass();
  const auto clean = run();

  directional_lights_[1] = stale_sun;
  point_lights_[2] = point_lights_[3] = stale_bulb;
  spot_lights_[1] = spot_lights_[2] = stale_spot;
  write_lights();
  const auto with_stale = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec4 value = with_stale[y * kWidth + x];
      for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(value[c])) << x << ", " << y;
      expect_near(value, clean[y * kWidth + x], x, y);
    }
  }
  expect_no_validation_messages();
}

// Counts above what the buffers hold (300 point and 300 spot lights against
// room for 256 each) are capped at the buffers' ends: the picture is what the
// 256 records give, finite, and the device reads nothing out of bounds.
TEST_F(LightingPhysics, ThreeHundredPointAndSpotLightsAreCappedAtTheBuffers) {
  for (uint32_t i = 0; i < kLightCapacity; ++i) {
    const float angle = float(i) * 0.37f;
    const glm::vec3 position(2.5f * std::cos(angle), 1.5f * std::sin(angle), 1.5f + 0.01f * float(i));
    point_lights_.push_back({{1.0f, 0.9f, 0.8f}, 0.01f, position, 0.0f});
    spot_lights_.push_back({{0.8f, 0.9f, 1.0f}, 0.02f, position, 5.0f, {0.0f, 0.0f, -1.0f}, 0.95f, 0.8f});
  }
  write_lights();
  point_count_ = kLightCapacity;
  spot_count_ = kLightCapacity;
  make_pass();
  const auto capacity = run();
  point_count_ = 300u;
  spot_count_ = 300u;
  const auto over = run();
  float brightest = 0.0f;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec4 value = over[y * kWidth + x];
      for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(value[c])) << x << ", " << y;
      expect_near(value, capacity[y * kWidth + x], x, y);
      brightest = std::max(brightest, value.g);
    }
  }
  EXPECT_GT(brightest, 0.05f);
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
