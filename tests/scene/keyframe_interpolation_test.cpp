#include "application/scene/keyframe_interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace velmora::application {
namespace {

using foundation::RotationKeyframe;

constexpr float kHalfPi = 1.57079632679f;

void expect_quat_near(const glm::quat& actual, const glm::quat& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
}

TEST(BlendRotation, MidpointOfIdentityAndQuarterTurnIsEighthTurn) {
  const glm::quat identity = glm::identity<glm::quat>();
  const glm::quat quarter = glm::angleAxis(kHalfPi, glm::vec3(0, 1, 0));
  expect_quat_near(blend_rotation(identity, quarter, 0.5f), glm::angleAxis(kHalfPi / 2, glm::vec3(0, 1, 0)));
  expect_quat_near(blend_rotation(identity, quarter, 0.0f), identity);
  expect_quat_near(blend_rotation(identity, quarter, 1.0f), quarter);
}

// q and -q are one orientation; the plain blend divides by sin(pi) = 0 there.
TEST(BlendRotation, OppositeSignsKeepTheOrientation) {
  const glm::quat q = glm::normalize(glm::quat(0.3f, 0.5f, -0.7f, 0.4f));
  for (float f : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    SCOPED_TRACE(f);
    const glm::quat blended = blend_rotation(q, -q, f);
    expect_quat_near(blended, q);
  }
}

// A dot product a rounding step past 1 must not reach acos as NaN.
TEST(BlendRotation, UnnormalisedNeighboursStayFinite) {
  const glm::quat a(1.0000001f, 0, 0, 0);
  const glm::quat b = glm::normalize(glm::quat(0.9999f, 0.0141f, 0, 0));
  for (const glm::quat& q1 : {a, b, -a}) {
    const glm::quat blended = blend_rotation(a, q1, 0.5f);
    EXPECT_FALSE(std::isnan(blended.x) || std::isnan(blended.w));
    EXPECT_NEAR(glm::length(blended), 1.0f, 1e-5f);
  }
}

// The angle of the turn from one orientation to another, whatever the signs of
// their quaternions (atan2 keeps small angles exact).
float turn_angle(const glm::quat& a, const glm::quat& b) {
  const glm::quat d = glm::conjugate(a) * b;
  return 2.0f * std::atan2(glm::length(glm::vec3(d.x, d.y, d.z)), std::abs(d.w));
}

// Keys whose quaternions have a negative dot product still play the shorter
// turn between their orientations: a fraction f of the way, the played
// rotation has turned f of that angle from the first key and has the rest to
// go to the second. The longer arc would turn through 2 pi minus the angle.
TEST(BlendRotation, NegativeDotTakesTheShorterArc) {
  struct Case {
    glm::quat q0, q1;
  };
  const glm::quat identity = glm::identity<glm::quat>();
  const Case cases[] = {
      {identity, -glm::angleAxis(kHalfPi, glm::vec3(0, 1, 0))},
      {identity, -glm::angleAxis(0.2f, glm::vec3(0, 0, 1))},
      {glm::angleAxis(0.3f, glm::vec3(1, 0, 0)), -glm::angleAxis(2.5f, glm::normalize(glm::vec3(1, 2, -1)))},
      // A quaternion past half a turn: its dot with the identity is negative.
      {identity, glm::angleAxis(4.0f, glm::vec3(0, 1, 0))},
  };
  for (const Case& c : cases) {
    ASSERT_LT(glm::dot(c.q0, c.q1), 0.0f);
    const float total = turn_angle(c.q0, c.q1);
    for (float f : {0.1f, 0.25f, 0.5f, 0.9f}) {
      SCOPED_TRACE(::testing::Message() << "total " << total << " f " << f);
      const glm::quat played = blend_rotation(c.q0, c.q1, f);
      EXPECT_NEAR(turn_angle(c.q0, played), f * total, 1e-4f);
      EXPECT_NEAR(turn_angle(played, c.q1), (1.0f - f) * total, 1e-4f);
    }
  }
}

// A cubic spline through keys whose values and tangents are those of
// p(t) = t^3 on [0, 2] (p(0) = 0, p(2) = 8, p'(0) = 0, p'(2) = 12 per second)
// is that polynomial: the tangents are per second and scale with the span.
TEST(CubicSpline, ReproducesACubicPolynomial) {
  for (float t : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) {
    const float p = cubic_spline(0.0f, 0.0f, 12.0f, 8.0f, 2.0f, t / 2.0f);
    EXPECT_NEAR(p, t * t * t, 1e-5f) << t;
  }
}

// Cubic-spline rotation keys end on unit quaternions: the spline of the
// components is normalised.
TEST(SampleKeys, CubicSplineRotationsAreUnitAndMeetTheKeys) {
  RotationKeyframe k0{0.0f, glm::identity<glm::quat>(), foundation::interpolation_cubic_spline};
  RotationKeyframe k1{1.0f, glm::angleAxis(kHalfPi, glm::vec3(0, 0, 1)), foundation::interpolation_cubic_spline};
  k0.out_tangent = glm::quat(0.0f, 0.0f, 0.0f, 1.0f);
  k1.in_tangent = glm::quat(-0.5f, 0.0f, 0.0f, 0.7f);
  for (float f : {0.0f, 0.3f, 0.6f, 1.0f}) {
    const glm::quat q = sample_keys(k0, k1, f, blend_rotation);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f) << f;
  }
  expect_quat_near(sample_keys(k0, k1, 0.0f, blend_rotation), k0.value);
  expect_quat_near(sample_keys(k0, k1, 1.0f, blend_rotation), k1.value);
}

TEST(BlendRotation, ZeroQuaternionsGiveTheIdentity) {
  const glm::quat zero(0, 0, 0, 0);
  expect_quat_near(blend_rotation(zero, zero, 0.5f), glm::identity<glm::quat>());
}

TEST(BlendTranslation, IsLinear) {
  const glm::vec3 v = blend_translation(glm::vec3(0, 0, 0), glm::vec3(2, -4, 8), 0.25f);
  EXPECT_FLOAT_EQ(v.x, 0.5f);
  EXPECT_FLOAT_EQ(v.y, -1.0f);
  EXPECT_FLOAT_EQ(v.z, 2.0f);
}

}  // namespace
}  // namespace velmora::application
