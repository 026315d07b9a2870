#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <numbers>

#include "asset_generator.hpp"
#include "equirect.hpp"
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

TEST(Equirect, MatchesTheEngineLayout) {
  // Top row is +y; the longitude of d is atan2(-d.x, -d.z): u = 0.5 looks along -z, u = 0.75 along -x.
  const glm::dvec3 up = equirect_direction(0.3, 0.0);
  EXPECT_NEAR(up.y, 1.0, 1e-12);
  const glm::dvec3 centre = equirect_direction(0.5, 0.5);
  EXPECT_NEAR(glm::distance(centre, glm::dvec3(0.0, 0.0, -1.0)), 0.0, 1e-12);
  const glm::dvec3 quarter = equirect_direction(0.75, 0.5);
  EXPECT_NEAR(glm::distance(quarter, glm::dvec3(-1.0, 0.0, 0.0)), 0.0, 1e-12);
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
    environment_ = make_sky_environment(Sky::afternoon(), kEnvironmentWidth);
    irradiance_ = make_irradiance_map(environment_, kIrradianceWidth);
  }
  static HdrImage environment_;
  static HdrImage irradiance_;
};
HdrImage SkyMapsTest::environment_;
HdrImage SkyMapsTest::irradiance_;

TEST_F(SkyMapsTest, IrradianceMapMatchesBruteForceConvolution) {
  // Texels facing up, down, the horizon, towards the sun and away from it.
  const Sky sky = Sky::afternoon();
  const glm::dvec3 sun = sky.sun_direction;
  const int sun_x = static_cast<int>((std::atan2(-sun.x, -sun.z) / std::numbers::pi + 1.0) / 2.0 * irradiance_.width);
  const int sun_y = static_cast<int>((0.5 - std::asin(sun.y) / std::numbers::pi) * irradiance_.height);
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

TEST_F(SkyMapsTest, SkyHasSunDiscHorizonAndGround) {
  ASSERT_EQ(environment_.width, 2 * environment_.height);
  // The brightest texel lies on the sun.
  const Sky sky = Sky::afternoon();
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
  EXPECT_LT(std::acos(glm::dot(brightest, sky.sun_direction)), sky.sun_angular_radius);
  EXPECT_GT(environment_.pixel(brightest_x, brightest_y).x, 1000.0);

  // Blue overhead, paler at the horizon, darker brownish ground below.
  const glm::dvec3 zenith = environment_.pixel(0, 0);
  const glm::dvec3 horizon = environment_.pixel(100, environment_.height / 2 - 1);
  const glm::dvec3 ground = environment_.pixel(100, environment_.height - 1);
  EXPECT_GT(zenith.z, 2.0 * zenith.x);
  EXPECT_GT(horizon.x, 1.5 * zenith.x);
  EXPECT_LT(ground.z, ground.x);
  EXPECT_LT(ground.x + ground.y + ground.z, horizon.x + horizon.y + horizon.z);

  // Light from above: the upward irradiance is well above the downward.
  EXPECT_GT(irradiance_.pixel(0, 0).y, 2.0 * irradiance_.pixel(0, irradiance_.height - 1).y);
}

TEST(Sky, SunDiscEdgeIsSmoothedOverOneTexel) {
  const Sky sky = Sky::afternoon();
  const double texel = std::numbers::pi / 1024.0;
  // Straddling the edge the radiance lies between the disc's and the sky's.
  const glm::dvec3 axis = glm::normalize(glm::cross(sky.sun_direction, glm::dvec3(0.0, 1.0, 0.0)));
  const glm::dvec3 on_edge = glm::normalize(sky.sun_direction + axis * std::tan(sky.sun_angular_radius));
  const double inside = sky.radiance(sky.sun_direction, texel).x;
  const double edge = sky.radiance(on_edge, texel).x;
  const double outside = sky.radiance(glm::normalize(sky.sun_direction + axis * 0.05), texel).x;
  EXPECT_GT(edge, 10.0 * outside);
  EXPECT_LT(edge, 0.8 * inside);
}

}  // namespace
}  // namespace velmora::asset_generator
