#include "application/scene/camera_projection.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::application {
namespace {

using foundation::OrthographicProjection;
using foundation::PerspectiveProjection;

void expect_matrix(const glm::mat4& actual, const float (&expected)[4][4]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << "element [" << c << "][" << r << "]";
}

TEST(CameraProjection, PerspectiveElementByElement) {
  const PerspectiveProjection p{1.2217300f, 99.0f, 0.1f, 1000.0f};  // its own aspect is ignored
  const float a = 1.5f;
  const float t = std::tan(1.2217300f / 2.0f);
  const float n = 0.1f, f = 1000.0f;
  const float expected[4][4] = {
      {1.0f / (a * t), 0, 0, 0},
      {0, -1.0f / t, 0, 0},  // y flipped
      {0, 0, -(f + n) / (f - n), -1},
      {0, 0, -(2 * f * n) / (f - n), 0},
  };
  expect_matrix(projection_matrix(p, a), expected);
  EXPECT_EQ(projection_near(p), 0.1f);
  EXPECT_EQ(projection_far(p), 1000.0f);
}

TEST(CameraProjection, PerspectiveFollowsTheGivenAspectRatio) {
  const PerspectiveProjection p{1.0f, 1.0f, 1.0f, 10.0f};
  const glm::mat4 wide = projection_matrix(p, 2.0f);
  const glm::mat4 square = projection_matrix(p, 1.0f);
  EXPECT_FLOAT_EQ(wide[0][0] * 2.0f, square[0][0]);
  EXPECT_FLOAT_EQ(wide[1][1], square[1][1]);
}

TEST(CameraProjection, OrthographicElementByElement) {
  const OrthographicProjection o{-2.0f, 4.0f, -1.0f, 3.0f, 0.5f, 20.5f};
  const float expected[4][4] = {
      {2.0f / 6.0f, 0, 0, 0},
      {0, -2.0f / 4.0f, 0, 0},  // y flipped
      {0, 0, -1.0f / 20.0f, 0},
      {-2.0f / 6.0f, -2.0f / 4.0f, -0.5f / 20.0f, 1},
  };
  expect_matrix(projection_matrix(o, 7.0f), expected);
  EXPECT_EQ(projection_near(o), 0.5f);
  EXPECT_EQ(projection_far(o), 20.5f);
}

TEST(CameraProjection, FrustumPlanesAreNormalisedRowCombinations) {
  const glm::mat4 proj = projection_matrix(PerspectiveProjection{1.0f, 1.0f, 0.5f, 50.0f}, 1.25f);
  const auto planes = frustum_planes(proj);
  auto row = [&](int i) { return glm::vec4(proj[0][i], proj[1][i], proj[2][i], proj[3][i]); };
  const glm::vec4 raw[6] = {row(3) + row(0), row(3) - row(0), row(3) + row(1),
                            row(3) - row(1), row(3) + row(2), row(3) - row(2)};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(glm::length(glm::vec3(planes[i])), 1.0f, 1e-5f) << i;
    const glm::vec4 expected = raw[i] / glm::length(glm::vec3(raw[i]));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(planes[i][k], expected[k], 1e-5f) << i;
  }
  // A point in front of the camera inside the frustum is on the inner side of
  // all six; one behind it is outside the near plane.
  const glm::vec4 inside(0.0f, 0.0f, -10.0f, 1.0f);
  for (const glm::vec4& plane : planes) EXPECT_GT(glm::dot(plane, inside), 0.0f);
  EXPECT_LT(glm::dot(planes[4], glm::vec4(0, 0, 1, 1)), 0.0f);
  // The near plane is z = -near in view space.
  EXPECT_NEAR(glm::dot(planes[4], glm::vec4(0, 0, -0.5f, 1)), 0.0f, 1e-4f);
}

}  // namespace
}  // namespace velmora::application
