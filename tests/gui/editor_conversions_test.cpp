#include "application/gui/editor_conversions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace velmora::testing {
namespace {

using namespace application;
using foundation::LuminanceParams;
using foundation::TransformComponent;

// A node under a parent at (1, 2, 3), turned 30 degrees about z and scaled by 2.
TransformComponent under_scaled_parent() {
  TransformComponent t;
  t.position = glm::vec3(0.5f, 0.0f, 0.0f);
  t.rotation = glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 1, 0));
  t.scale = 1.5f;
  t.parent_position = glm::vec3(1, 2, 3);
  t.parent_rotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1));
  t.parent_scale = 2.0f;
  return t;
}

// Through the sine of the half angle: acos near 1 would lose the small angles.
float angle_between_degrees(const glm::quat& a, const glm::quat& b) {
  const glm::quat difference = glm::normalize(a) * glm::conjugate(glm::normalize(b));
  const float half_sine = glm::length(glm::vec3(difference.x, difference.y, difference.z));
  return glm::degrees(2.0f * std::asin(std::min(1.0f, half_sine)));
}

TEST(WorldTransform, ScaleUnderAScaledParentIsTheProductAndAnEditDividesByTheParent) {
  TransformComponent t = under_scaled_parent();
  EXPECT_NEAR(world_scale(t), 3.0f, 1e-5f);
  ASSERT_TRUE(set_world_scale(t, 4.0f));
  EXPECT_FLOAT_EQ(t.scale, 2.0f);
}

TEST(WorldTransform, PositionRoundTripsThroughTheParent) {
  TransformComponent t = under_scaled_parent();
  // (0.5, 0, 0) scaled by 2 and turned 30 degrees, then moved by the parent.
  const glm::vec3 expected = glm::vec3(1, 2, 3) + glm::vec3(std::cos(glm::radians(30.0f)),
                                                            std::sin(glm::radians(30.0f)), 0.0f);
  EXPECT_NEAR(glm::length(world_position(t) - expected), 0.0f, 1e-5f);
  ASSERT_TRUE(set_world_position(t, glm::vec3(1, 4, 3)));  // two world units up = one parent unit on its turned y
  EXPECT_NEAR(glm::length(world_position(t) - glm::vec3(1, 4, 3)), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(t.position), 1.0f, 1e-5f);
}

TEST(WorldTransform, RotationUnderAScaledParentIgnoresTheScale) {
  TransformComponent t = under_scaled_parent();
  const glm::quat expected = t.parent_rotation * t.rotation;
  EXPECT_LT(angle_between_degrees(world_rotation(t), expected), 1e-3f);

  // A true quarter turn about x stays a quarter turn (a rotation taken from
  // the scaled world matrix showed about 106 degrees).
  const glm::quat quarter_x = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
  ASSERT_TRUE(set_world_rotation(t, quarter_x));
  EXPECT_NEAR(glm::length(t.rotation), 1.0f, 1e-6f);
  EXPECT_LT(angle_between_degrees(world_rotation(t), quarter_x), 1e-3f);
  EXPECT_NEAR(glm::degrees(glm::eulerAngles(world_rotation(t)).x), 90.0f, 1e-2f);
}

TEST(WorldTransform, AParentOfScaleZeroLeavesTheLocalTransformAlone) {
  for (const float parent_scale : {0.0f, std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN()}) {
    TransformComponent t = under_scaled_parent();
    t.parent_scale = parent_scale;
    const TransformComponent before = t;
    EXPECT_FALSE(set_world_position(t, glm::vec3(5.0f)));
    EXPECT_FALSE(set_world_rotation(t, glm::angleAxis(1.0f, glm::vec3(1, 0, 0))));
    EXPECT_FALSE(set_world_scale(t, 3.0f));
    EXPECT_EQ(t.position, before.position);
    EXPECT_EQ(t.rotation, before.rotation);
    EXPECT_EQ(t.scale, before.scale);
  }
}

TEST(WorldTransform, AParentNotYetVisitedCountsAsTheIdentityRotation) {
  TransformComponent t;  // parent rotation all zero, as a new entity has it
  t.parent_scale = 1.0f;
  t.rotation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
  EXPECT_LT(angle_between_degrees(world_rotation(t), t.rotation), 1e-3f);
  ASSERT_TRUE(set_world_rotation(t, glm::angleAxis(0.25f, glm::vec3(0, 1, 0))));
  EXPECT_FALSE(std::isnan(t.rotation.w));
}

struct SunCase {
  float azimuth;
  float elevation;
};

TEST(SunAngles, RoundTripThroughTheRotationAcrossTheSliderRanges) {
  const SunCase cases[] = {{0, 90}, {30, 45}, {-60, 120}, {89, 1}, {-89, 179}, {0, 1}, {45, 90.5f}};
  for (const SunCase& c : cases) {
    const SunAngles back = sun_angles(sun_rotation({c.azimuth, c.elevation}));
    EXPECT_NEAR(back.elevation_degrees, c.elevation, 1e-3f) << c.azimuth << " " << c.elevation;
    // Straight down has no azimuth of its own.
    if (std::abs(c.elevation - 90.0f) > 1e-3f) {
      EXPECT_NEAR(back.azimuth_degrees, c.azimuth, 1e-3f) << c.azimuth;
    }
  }
}

TEST(SunAngles, ElevationNinetyAtAzimuthZeroIsAQuarterTurnDownAboutX) {
  const glm::quat q = sun_rotation({0.0f, 90.0f});
  EXPECT_LT(angle_between_degrees(q, glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0))), 1e-3f);
  const glm::vec3 forward = q * glm::vec3(0, 0, -1);
  EXPECT_NEAR(forward.y, -1.0f, 1e-6f);
}

TEST(SunAngles, ComeFromTheForwardVectorSoARollDoesNotShow) {
  // Shining down and towards -z at 45 degrees, then rolled about that direction.
  const glm::vec3 forward = glm::normalize(glm::vec3(0.0f, -1.0f, -1.0f));
  const glm::quat rolled = glm::angleAxis(0.7f, forward) * sun_rotation({0.0f, 45.0f});
  const SunAngles angles = sun_angles(rolled);
  EXPECT_NEAR(angles.azimuth_degrees, 0.0f, 1e-3f);
  EXPECT_NEAR(angles.elevation_degrees, 45.0f, 1e-3f);
  // A light facing +x: azimuth -90 at elevation 0.
  const SunAngles east = sun_angles(glm::angleAxis(-glm::half_pi<float>(), glm::vec3(0, 1, 0)));
  EXPECT_NEAR(east.azimuth_degrees, -90.0f, 1e-3f);
  EXPECT_NEAR(east.elevation_degrees, 0.0f, 1e-3f);
  // Facing +z (behind the default): the same direction through an elevation past 90.
  const SunAngles back = sun_angles(glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)) *
                                    glm::angleAxis(glm::radians(-30.0f), glm::vec3(1, 0, 0)));
  EXPECT_NEAR(back.azimuth_degrees, 0.0f, 1e-3f);
  EXPECT_NEAR(back.elevation_degrees, 150.0f, 1e-3f);
}

TEST(ConeAngles, DegreesShownForCosinesStored) {
  const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {60.0f, 0.5f}, {90.0f, 0.0f}, {45.0f, std::sqrt(0.5f)}};
  for (const auto& [degrees, cosine] : cases) {
    EXPECT_NEAR(cone_cosine(degrees), cosine, 1e-6f) << degrees;
    EXPECT_NEAR(cone_angle_degrees(cosine), degrees, 1e-3f) << degrees;
  }
  // Cosines a hair outside [-1, 1] (rounding) still give an angle.
  EXPECT_EQ(cone_angle_degrees(1.0000001f), 0.0f);
}

struct LuminanceCase {
  bool edit_min;
  float value;
  float min_after;
  float max_after;
};

TEST(LuminanceRange, BoundsStayApartAndTheRangeFollowsTheCorrectedBounds) {
  const LuminanceCase cases[] = {
      {true, -12.0f, -12.0f, -2.0f},          // an ordinary move
      {true, 5.0f, -2.01f, -2.0f},            // past the maximum: held the gap below it
      {true, -2.0f, -2.01f, -2.0f},           // onto the maximum
      {false, -11.0f, -10.0f, -9.99f},        // the maximum below the minimum
      {false, 3.0f, -10.0f, 3.0f},
      {false, 0.0f, -10.0f, 0.01f},           // exactly 0 is moved off
  };
  for (const LuminanceCase& c : cases) {
    LuminanceParams luminance;  // -10 .. -2
    if (c.edit_min) {
      set_min_log_lum(luminance, c.value);
    } else {
      set_max_log_lum(luminance, c.value);
    }
    EXPECT_NEAR(luminance.min_log_lum, c.min_after, 1e-5f) << c.value;
    EXPECT_NEAR(luminance.max_log_lum, c.max_after, 1e-5f) << c.value;
    EXPECT_FLOAT_EQ(luminance.log_lum_range, luminance.max_log_lum - luminance.min_log_lum);
    EXPECT_FLOAT_EQ(luminance.inv_log_lum_range, 1.0f / luminance.log_lum_range);
    EXPECT_GT(luminance.log_lum_range, 0.0f);
    EXPECT_TRUE(std::isfinite(luminance.inv_log_lum_range));
  }
}

TEST(LuminanceRange, AMinimumOfExactlyZeroBecomesMinusOneHundredth) {
  LuminanceParams luminance;
  luminance.max_log_lum = 4.0f;
  set_min_log_lum(luminance, 0.0f);
  EXPECT_FLOAT_EQ(luminance.min_log_lum, -0.01f);
  // The gap below a maximum of 0.01 lands on 0 and moves off it too.
  luminance.max_log_lum = 0.01f;
  set_min_log_lum(luminance, 1.0f);
  EXPECT_FLOAT_EQ(luminance.min_log_lum, -0.01f);
  EXPECT_FLOAT_EQ(luminance.log_lum_range, 0.02f);
}

}  // namespace
}  // namespace velmora::testing
