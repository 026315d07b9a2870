#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "application/scene/keyframe_interpolation.hpp"

namespace velmora::application {
namespace {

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

// The sign of q1 is kept, so a negative dot product takes the longer arc.
TEST(BlendRotation, NegativeDotTakesTheLongerArc) {
  const glm::quat identity = glm::identity<glm::quat>();
  const glm::quat quarter_negated = -glm::angleAxis(kHalfPi, glm::vec3(0, 1, 0));
  const glm::quat mid = blend_rotation(identity, quarter_negated, 0.5f);
  // Halfway along the long arc from the identity to -r: (1 - r) / |1 - r|.
  const glm::quat expected = glm::normalize(identity + quarter_negated);
  expect_quat_near(mid, expected);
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
