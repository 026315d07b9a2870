#include "application/scene/camera_projection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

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

bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// Every projection, its inverse, the camera's inverse view-projection and the
// culling planes stay finite and invertible at the camera panel's extreme
// values (planes meeting included) and a wide or tall window.
void expect_usable(const CameraProjection& projection, float aspect) {
  const glm::mat4 proj = projection_matrix(projection, aspect);
  const glm::mat4 view = glm::lookAt(glm::vec3(3, 2, 5), glm::vec3(0), glm::vec3(0, 1, 0));
  ASSERT_TRUE(finite(proj));
  const glm::mat4 inverse = glm::inverse(proj);
  ASSERT_TRUE(finite(inverse));
  EXPECT_TRUE(finite(glm::inverse(proj * view)));
  const glm::mat4 product = inverse * proj;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-2f) << c << r;
  for (const glm::vec4& plane : frustum_planes(proj)) {
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(plane[k]));
  }
  EXPECT_GT(projection_far(projection), projection_near(projection));
}

TEST(CameraProjection, ThePanelsExtremeValuesGiveAnInvertibleProjection) {
  const float nears[] = {0.01f, 10.0f};  // "Near Clip"
  const float fars[] = {10.0f, 10000.0f};  // "Far Clip"
  const float aspects[] = {0.25f, 4.0f};
  for (const float fov_degrees : {30.0f, 120.0f}) {
    for (const float n : nears) {
      for (const float f : fars) {
        for (const float a : aspects) {
          SCOPED_TRACE(::testing::Message() << "perspective " << fov_degrees << " " << n << " " << f << " " << a);
          expect_usable(PerspectiveProjection{glm::radians(fov_degrees), 1.0f, n, f}, a);
        }
      }
    }
  }
  // "Left", "Right", "Bottom" and "Top" each at either end of -100..100.
  for (int corner = 0; corner < 16; ++corner) {
    const auto end = [corner](int bit) { return (corner >> bit) & 1 ? 100.0f : -100.0f; };
    for (const float n : nears) {
      for (const float f : fars) {
        SCOPED_TRACE(::testing::Message() << "orthographic corner " << corner << " " << n << " " << f);
        expect_usable(OrthographicProjection{end(0), end(1), end(2), end(3), n, f}, 1.0f);
      }
    }
  }
}

TEST(CameraProjection, PlanesAlreadyApartAreKeptAsTheyAre) {
  // Mirrored by a negative magnification, or a tiny scene's planes: unchanged.
  const OrthographicProjection mirrored{3.0f, -3.0f, -1.0f, 1.0f, 0.001f, 0.0015f};
  const glm::mat4 m = projection_matrix(mirrored, 1.0f);
  EXPECT_FLOAT_EQ(m[0][0], 2.0f / -6.0f);
  EXPECT_FLOAT_EQ(m[2][2], -1.0f / (0.0015f - 0.001f));
  EXPECT_EQ(projection_far(mirrored), 0.0015f);
}

}  // namespace
}  // namespace velmora::application
