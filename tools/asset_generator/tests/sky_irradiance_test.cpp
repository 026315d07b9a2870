#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <numbers>

#include "asset_generator.hpp"
#include "equirect.hpp"
#include "foundation/luminance_unit.hpp"
#include "irradiance.hpp"
#include "sky.hpp"

namespace velmora::asset_generator {
namespace {

// (1 / pi) * sum of L max(0, n.w) dw over every texel of the environment, at
// full resolution.
glm::dvec3 brute_force_irradiance(const HdrImage& environment, const glm::dvec3& normal) {
  glm::dvec3 sum(0.0);
  for (int y = 0; y < environment.height; ++y) {
    const double solid_angle = equirect_texel_solid_angle(y, environment.width, environment.height);
    for (int x = 0; x < environment.width; ++x) {
      const double cosine = glm::dot(normal, equirect_texel_direction(x, y, environment.width, environment.height));
      if (cosine > 0.0) {
        sum += environment.pixel(x, y) * (cosine * solid_angle);
      }
    }
  }
  return sum / std::numbers::pi;
}

TEST(Equirect, FollowsThePanoramaLayout) {
  // Top row is +y; u = 0.5 + atan2(d.z, d.x) / 2 pi: the centre column faces +x,
  // the quarter column -z, the three-quarter column +z.
  const glm::dvec3 up = equirect_direction(0.3, 0.0);
  EXPECT_NEAR(up.y, 1.0, 1e-12);
  const struct {
    double u;
    glm::dvec3 direction;
  } columns[] = {{0.5, {1.0, 0.0, 0.0}}, {0.25, {0.0, 0.0, -1.0}}, {0.75, {0.0, 0.0, 1.0}}, {0.0, {-1.0, 0.0, 0.0}}};
  for (const auto& column : columns) {
    EXPECT_NEAR(glm::distance(equirect_direction(column.u, 0.5), column.direction), 0.0, 1e-12) << column.u;
  }
  // The image's left stays on the viewer's left: looking at +x with +y up, the
  // viewer's right is forward x up = +z, and u grows towards it.
  const glm::dvec3 right = glm::cross(glm::dvec3(1.0, 0.0, 0.0), glm::dvec3(0.0, 1.0, 0.0));
  EXPECT_GT(glm::dot(equirect_direction(0.51, 0.5), right), 0.0);
  EXPECT_LT(glm::dot(equirect_direction(0.49, 0.5), right), 0.0);

  // equirect_uv inverts it.
  for (const glm::dvec2 uv : {glm::dvec2(0.1, 0.2), glm::dvec2(0.5, 0.5), glm::dvec2(0.8, 0.9), glm::dvec2(0.3, 0.6)}) {
    const glm::dvec2 back = equirect_uv(equirect_direction(uv.x, uv.y));
    EXPECT_NEAR(back.x, uv.x, 1e-12);
    EXPECT_NEAR(back.y, uv.y, 1e-12);
  }
  double total = 0.0;
  for (int y = 0; y < 32; ++y) total += 64 * equirect_texel_solid_angle(y, 64, 32);
  EXPECT_NEAR(total, 4.0 * std::numbers::pi, 1e-9);
}

TEST(Irradiance, ConstantEnvironmentGivesTheConstant) {
  HdrImage constant{128, 64, {}};
  constant.rgb.assign(128 * 64 * 3, 0.0f);
  for (std::size_t i = 0; i < constant.rgb.size(); i += 3) {
    constant.rgb[i] = 2.0f;
    constant.rgb[i + 1] = 0.5f;
    constant.rgb[i + 2] = 1.0f;
  }
  const HdrImage map = make_irradiance_map(constant, 32);
  ASSERT_EQ(map.width, 32);
  ASSERT_EQ(map.height, 16);
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const glm::dvec3 value = map.pixel(x, y);
      ASSERT_NEAR(value.x, 2.0, 0.02) << x << ", " << y;
      ASSERT_NEAR(value.y, 0.5, 0.005) << x << ", " << y;
      ASSERT_NEAR(value.z, 1.0, 0.01) << x << ", " << y;
    }
  }
}

class SkyMapsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    environment_ = make_sky_environment(Sky::clear_day(), kEnvironmentWidth);
    irradiance_ = make_irradiance_map(environment_, kIrradianceWidth);
  }
  static HdrImage environment_;
  static HdrImage irradiance_;
};
HdrImage SkyMapsTest::environment_;
HdrImage SkyMapsTest::irradiance_;

TEST_F(SkyMapsTest, IrradianceMapMatchesBruteForceConvolution) {
  // Texels facing up, down, the horizon, towards the sun and away from it.
  const glm::dvec2 sun = equirect_uv(Sky::clear_day().sun_direction);
  const int sun_x = static_cast<int>(sun.x * irradiance_.width);
  const int sun_y = static_cast<int>(sun.y * irradiance_.height);
  const std::pair<int, int> texels[] = {
      {0, 0}, {20, 31}, {10, 16}, {45, 15}, {sun_x, sun_y}, {(sun_x + 32) % 64, 31 - sun_y}, {5, 8}};
  for (const auto& [x, y] : texels) {
    const glm::dvec3 expected =
        brute_force_irradiance(environment_, equirect_texel_direction(x, y, irradiance_.width, irradiance_.height));
    const glm::dvec3 actual = irradiance_.pixel(x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(actual[c], expected[c], 0.02 * expected[c]) << "texel " << x << ", " << y << " channel " << c;
    }
  }
}

TEST_F(SkyMapsTest, SkyHasAGlowAtTheDefaultSunAHorizonAndGround) {
  // The brightest texel is the glow's centre, where the default scene's
  // directional light shines from.
  const Sky sky = Sky::clear_day();
  int brightest_x = 0;
  int brightest_y = 0;
  for (int y = 0; y < environment_.height; ++y) {
    for (int x = 0; x < environment_.width; ++x) {
      if (environment_.pixel(x, y).x > environment_.pixel(brightest_x, brightest_y).x) {
        brightest_x = x;
        brightest_y = y;
      }
    }
  }
  const glm::dvec3 brightest =
      equirect_texel_direction(brightest_x, brightest_y, environment_.width, environment_.height);
  EXPECT_LT(std::acos(glm::dot(brightest, sky.sun_direction)), 1.0 * std::numbers::pi / 180.0);

  // Blue overhead, paler at the horizon, darker brownish ground below.
  const glm::dvec3 zenith = environment_.pixel(0, 0);
  const glm::dvec3 horizon = environment_.pixel(100, environment_.height / 2 - 1);
  const glm::dvec3 ground = environment_.pixel(100, environment_.height - 1);
  EXPECT_GT(zenith.z, 2.0 * zenith.x);
  EXPECT_GT(horizon.x, 1.5 * zenith.x);
  EXPECT_LT(ground.z, ground.x);
  EXPECT_LT(ground.x + ground.y + ground.z, horizon.x + horizon.y + horizon.z);

  // Straight down the ground is a Lambertian reflector of albedo 0.2 in red
  // under the sun and the sky: 0.2 (E_sun sin(elevation) + E_sky) / pi, where
  // the irradiance map facing up holds E_sky / pi. The maps are relative, the
  // sun's illuminance in lux.
  const double sky_irradiance = std::numbers::pi * irradiance_.pixel(0, 0).x;
  const double nadir = environment_.pixel(0, environment_.height - 1).x;
  const double sun_irradiance = sky.sun_illuminance / foundation::kLuminanceUnit * sky.sun_direction.y;
  const double expected = 0.2 * (sun_irradiance + sky_irradiance) / std::numbers::pi;
  EXPECT_NEAR(nadir, expected, 0.1 * expected);
}

// One sun: the directional light's 100 000 lux. A sun disc in the map (some
// 5e4 lux from within its 0.6 degrees) would light every surface a second
// time, unshadowed, through the image-based light; what the sky sends from
// within 2 degrees of the sun is the glow's share, under 0.2 % of the light's.
TEST_F(SkyMapsTest, TheSkyHoldsNoSecondSun) {
  const Sky sky = Sky::clear_day();
  glm::dvec3 near_sun(0.0);
  for (int y = 0; y < environment_.height; ++y) {
    const double solid_angle = equirect_texel_solid_angle(y, environment_.width, environment_.height);
    for (int x = 0; x < environment_.width; ++x) {
      const glm::dvec3 d = equirect_texel_direction(x, y, environment_.width, environment_.height);
      if (glm::dot(d, sky.sun_direction) > std::cos(2.0 * std::numbers::pi / 180.0)) {
        near_sun += environment_.pixel(x, y) * solid_angle;
      }
    }
  }
  EXPECT_GT(near_sun.x, 0.0);
  EXPECT_LT(near_sun.x * foundation::kLuminanceUnit, 0.002 * sky.sun_illuminance);
  // Nowhere near a disc's radiance of some 1e8 cd/m² or the half-float limit.
  for (const float value : environment_.rgb) ASSERT_LT(value * foundation::kLuminanceUnit, 6.0e4f);
}

}  // namespace
}  // namespace velmora::asset_generator
