// "Scene Lit" holds luminance times the pre-exposure of the metered average in
// "Luminance Average Value": 1 / (64 average), or 1 / (64 luminance units)
// while there is no measurement or a broken one. Emissive surfaces make the
// case exact: they send their relative value in the luminance unit, fog
// dims that by its transmittance and adds its in-scattered light (which the
// fog volume holds pre-exposed), and the debug views write their value in the
// luminance unit, all pre-exposed alike.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/luminance_unit.hpp"
#include "foundation/pre_exposure.hpp"
#include "lighting/lighting_fixture.hpp"

namespace velmora {
namespace {

using testing::ReferenceSurface;

static_assert(foundation::kPreExposureHeadroom == 64.0f);

// Emissive strengths from dim to 64 units, 640 000 cd/m², ten times what a
// half float holds; no base colour, so that only the emission shows.
ReferenceSurface emitter(uint32_t x, uint32_t y) {
  ReferenceSurface s;
  s.albedo = glm::vec3(0.0f);
  s.roughness = 1.0f;
  const float strength = std::exp2(float((x + 3 * y) % 13) * 0.5f);  // 1 to 64
  s.emissive = glm::vec3(1.0f, 0.5f, 0.25f) * strength;
  return s;
}

class LightingPreExposure : public testing::LightingFixture {
 protected:
  void SetUp() override {
    LightingFixture::SetUp();
    if (gpu_.getDevice() == VK_NULL_HANDLE) return;
    fill_gbuffer(emitter);
    config_.ibl_mode = 3;  // no image-based light
  }

  bool sky(uint32_t x, uint32_t y) const { return (x + y) % 7 == 0; }
};

struct AverageCase {
  const char* name;
  float average;       // what the image holds, cd/m²
  float pre_exposure;  // what "Scene Lit" is scaled by
};

const AverageCase kAverages[] = {
    {"daylight average", 5000.0f, 1.0f / 320000.0f},
    {"dim average", 2.0f, 1.0f / 128.0f},
    {"no measurement yet", 0.0f, 1.0f / 640000.0f},
    {"not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f / 640000.0f},
    {"infinite", std::numeric_limits<float>::infinity(), 1.0f / 640000.0f},
    {"negative", -1.0f, 1.0f / 640000.0f},
};

// Through fog of transmittance 0.8 and in-scattered light (300, 200, 100),
// which the fog volume holds pre-exposed already: emitted 0.8 times the
// pre-exposure, plus the in-scattered light, never clipped.
TEST_F(LightingPreExposure, SceneLitHoldsTheFoggedEmissionTimesThePreExposureOfTheKeptAverage) {
  const glm::vec4 fog(300.0f, 200.0f, 100.0f, 0.8f);
  fill_scattering(fog);
  make_pass();
  for (const AverageCase& test : kAverages) {
    SCOPED_TRACE(test.name);
    fill_average_luminance(test.average);
    const auto lit = run();
    size_t beyond_half = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const glm::vec4 actual = lit[y * kWidth + x];
        if (sky(x, y)) {
          ASSERT_EQ(actual, glm::vec4(0.0f)) << x << ", " << y;
          continue;
        }
        const glm::vec3 luminance = stored_surface(x, y).emissive * foundation::kLuminanceUnit * fog.a;
        beyond_half += luminance.r > 65504.0f ? 1 : 0;
        const glm::vec3 expected = luminance * test.pre_exposure + glm::vec3(fog);
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(actual[c], expected[c], 2e-3f * expected[c]) << x << ", " << y << " channel " << c;
        }
      }
    }
    EXPECT_GT(beyond_half, 10u) << "the case should hold light a half float cannot";
  }
  expect_no_validation_messages();
}

// The albedo view writes base colour 1 as the luminance unit, pre-exposed as
// the scene is, so that the tone map shows it as it shows the scene.
TEST_F(LightingPreExposure, DebugViewsArePreExposedAsTheSceneIs) {
  fill_gbuffer([](uint32_t x, uint32_t y) {
    ReferenceSurface s;
    s.albedo = glm::vec3(0.25f + 0.03f * float(x), 0.5f, 1.0f - 0.05f * float(y));
    return s;
  });
  config_.debug_mode = 1;  // albedo
  make_pass();
  for (const AverageCase& test : {kAverages[0], kAverages[2]}) {
    SCOPED_TRACE(test.name);
    fill_average_luminance(test.average);
    const auto lit = run();
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if (sky(x, y)) continue;
        const glm::vec3 expected = stored_surface(x, y).albedo * foundation::kLuminanceUnit * test.pre_exposure;
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(lit[y * kWidth + x][c], expected[c], 2e-3f * expected[c]) << x << ", " << y;
        }
      }
    }
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
