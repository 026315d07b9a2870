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

// glTF 2.0, Appendix C, between keys k and k + 1 that are t_d seconds apart:
// p(t) = (2t^3 - 3t^2 + 1) v_k + t_d (t^3 - 2t^2 + t) b_k + (-2t^3 + 3t^2) v_k+1
//        + t_d (t^3 - t^2) a_k+1,
// with a a key's in-tangent and b its out-tangent; written per component.
glm::vec4 gltf_hermite(glm::vec4 v_k, glm::vec4 b_k, glm::vec4 a_k1, glm::vec4 v_k1, float t_d, float t) {
  glm::vec4 p;
  for (int c = 0; c < 4; ++c) {
    p[c] = (2 * t * t * t - 3 * t * t + 1) * v_k[c] + t_d * (t * t * t - 2 * t * t + t) * b_k[c] +
           (-2 * t * t * t + 3 * t * t) * v_k1[c] + t_d * (t * t * t - t * t) * a_k1[c];
  }
  return p;
}

glm::vec4 xyzw(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

// A cubic-spline sample between two keys leaves the first key along its
// out-tangent and reaches the second along its in-tangent, both per second
// over the keys' interval. Every key's in- and out-tangents differ, so
// taking either key's other tangent, or leaving out the interval, moves the
// sample well beyond the tolerance.
TEST(SampleKeys, CubicSplineBetweenTwoKeysFollowsGltfsHermiteForm) {
  constexpr float kFractions[] = {0.2f, 0.5f, 0.8f};
  {
    SCOPED_TRACE("translation");
    foundation::TranslationKeyframe k0{0.5f, {1.0f, -2.0f, 0.5f}, foundation::interpolation_cubic_spline};
    foundation::TranslationKeyframe k1{3.0f, {4.0f, 1.0f, -1.5f}, foundation::interpolation_cubic_spline};
    k0.in_tangent = {-6.0f, 5.0f, 3.0f};
    k0.out_tangent = {2.0f, -3.0f, 4.0f};
    k1.in_tangent = {-1.0f, 4.0f, -5.0f};
    k1.out_tangent = {7.0f, -2.0f, 1.0f};
    for (const float f : kFractions) {
      const glm::vec3 played = sample_keys(k0, k1, f, blend_translation);
      const glm::vec4 expected = gltf_hermite(glm::vec4(k0.value, 0), glm::vec4(k0.out_tangent, 0),
                                              glm::vec4(k1.in_tangent, 0), glm::vec4(k1.value, 0), 2.5f, f);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(played[c], expected[c], 1e-4f) << "f " << f << " component " << c;
    }
  }
  {
    SCOPED_TRACE("rotation");
    foundation::RotationKeyframe k0{1.0f, glm::angleAxis(0.4f, glm::vec3(0, 1, 0)),
                                    foundation::interpolation_cubic_spline};
    foundation::RotationKeyframe k1{1.5f, glm::angleAxis(1.2f, glm::normalize(glm::vec3(1, 1, 0))),
                                    foundation::interpolation_cubic_spline};
    k0.in_tangent = glm::quat(-1.5f, 2.0f, -0.5f, 1.0f);  // w, x, y, z
    k0.out_tangent = glm::quat(0.5f, -1.0f, 1.5f, 2.0f);
    k1.in_tangent = glm::quat(1.0f, 3.0f, 0.5f, -2.0f);
    k1.out_tangent = glm::quat(-2.0f, -2.5f, -1.0f, 0.5f);
    for (const float f : kFractions) {
      const glm::quat played = sample_keys(k0, k1, f, blend_rotation);
      // Rotations are normalised after the spline.
      const glm::vec4 expected = glm::normalize(
          gltf_hermite(xyzw(k0.value), xyzw(k0.out_tangent), xyzw(k1.in_tangent), xyzw(k1.value), 0.5f, f));
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(xyzw(played)[c], expected[c], 1e-4f) << "f " << f << " component " << c;
    }
  }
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
