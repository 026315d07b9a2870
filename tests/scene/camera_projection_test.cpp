#include "application/scene/camera_projection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <utility>

#include "support/projection_checks.hpp"

namespace velmora::application {
namespace {

using foundation::OrthographicProjection;
using foundation::PerspectiveProjection;

void expect_matrix(const glm::mat4& actual, const float (&expected)[4][4]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << "element [" << c << "][" << r << "]";
}

TEST(CameraProjection, PerspectiveElementByElement) {
  const PerspectiveProjection p{1.2217300f, 99.0f, 0.1f, 1000.0f};  // its own aspect is ignored
  const float a = 1.5f;
  const float t = std::tan(1.2217300f / 2.0f);
  const float n = 0.1f, f = 1000.0f;
  const float expected[4][4] = {
      {1.0f / (a * t), 0, 0, 0},
      {0, -1.0f / t, 0, 0},     // y flipped
      {0, 0, n / (f - n), -1},  // depth 1 at the near plane, 0 at the far one
      {0, 0, (f * n) / (f - n), 0},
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
      {0, 0, -1.0f / 20.0f, 0},  // depth 0 at the near plane, 1 at the far one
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
                            row(3) - row(1), row(3) - row(2), row(2)};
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
  const float nears[] = {0.01f, 10.0f};    // "Near Clip"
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
  EXPECT_FLOAT_EQ(m[2][2], 1.0f / (0.001f - 0.0015f));
  EXPECT_EQ(projection_far(mirrored), 0.0015f);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Whatever the values, from a file, a panel or code: a matrix with a finite
// inverse that undoes it, finite culling planes, and a near plane apart from
// the far one (in front of it for a perspective).
void expect_buildable(const CameraProjection& projection, float aspect) {
  testing::expect_usable_projection(projection_matrix(projection, aspect));
  const float near = projection_near(projection), far = projection_far(projection);
  EXPECT_TRUE(std::isfinite(near) && std::isfinite(far) && far != near) << near << " " << far;
  if (std::holds_alternative<PerspectiveProjection>(projection)) {
    EXPECT_TRUE(near > 0.0f && far > near) << near << " " << far;
  }
}

TEST(CameraProjection, AnyPerspectiveValuesGiveAnInvertibleProjection) {
  const float fovs[] = {0.0f, -1.0f, 1e-30f, 3.1415927f, 4.0f, kNaN, kInf, -kInf};
  const float planes[] = {0.0f, -1.0f, 1e-30f, 0.5f, 3e38f, kNaN, kInf, -kInf};
  const float aspects[] = {0.0f, -1.0f, 1e-30f, 1e30f, kNaN, kInf};
  for (const float fovy : fovs) {
    for (const float near : planes) {
      for (const float far : planes) {
        for (const float aspect : aspects) {
          SCOPED_TRACE(::testing::Message()
                       << "fovy " << fovy << " near " << near << " far " << far << " aspect " << aspect);
          expect_buildable(PerspectiveProjection{fovy, 1.0f, near, far}, aspect);
          if (::testing::Test::HasFailure()) return;  // one case's report is enough
        }
      }
    }
  }
}

TEST(CameraProjection, AnyOrthographicValuesGiveAnInvertibleProjection) {
  const float values[] = {0.0f, -1.0f, 2.0f, 1e-30f, 3e38f, -3e38f, kNaN, kInf, -kInf};
  const OrthographicProjection base{-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 100.0f};
  // Each pair of planes through every combination, the others as they were;
  // then all three pairs at once.
  for (int pair = 0; pair < 4; ++pair) {
    for (const float a : values) {
      for (const float b : values) {
        OrthographicProjection o = base;
        if (pair == 0 || pair == 3) {
          o.left = a;
          o.right = b;
        }
        if (pair == 1 || pair == 3) {
          o.bottom = a;
          o.top = b;
        }
        if (pair == 2 || pair == 3) {
          o.near = a;
          o.far = b;
        }
        SCOPED_TRACE(::testing::Message() << "pair " << pair << ": " << a << " " << b);
        expect_buildable(o, 1.0f);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Inside the builder's limits nothing is moved: the matrices are glm's own,
// bit for bit, with depth 0..1 from the far plane to the near one (glm's
// own near and far swapped).
TEST(CameraProjection, ValidValuesAreBuiltAsGlmBuildsThem) {
  int compared = 0;
  for (const float fovy : {kMinFieldOfView, 0.1f, 1.2217300f, 3.0f, kMaxFieldOfView}) {
    for (const float near : {1e-12f, 1e-6f, 0.01f, 0.1f, 10.0f, 1e6f, 1e12f}) {
      for (const float depth : {1.001f, 10.0f, 1e4f, 1e8f, 1e20f}) {
        const float far = near * depth;
        if (far - near < 1e-4f * std::max(1.0f, far) || far > near * kMaxFarOverNear) continue;  // moved
        for (const float aspect : {1e-5f, 0.25f, 1.6f, 1e5f}) {
          glm::mat4 expected = glm::perspectiveRH_ZO(fovy, aspect, far, near);
          expected[1][1] = -expected[1][1];
          ASSERT_EQ(projection_matrix(PerspectiveProjection{fovy, 1.0f, near, far}, aspect), expected)
              << fovy << " " << near << " " << far << " " << aspect;
          EXPECT_EQ(projection_near(PerspectiveProjection{fovy, 1.0f, near, far}), near);
          EXPECT_EQ(projection_far(PerspectiveProjection{fovy, 1.0f, near, far}), far);
          ++compared;
        }
      }
    }
  }
  const float ends[] = {-1e12f, -3.0f, -1e-3f, 0.0f, 2.0f, 1e12f};
  for (const float low : ends) {
    for (const float high : ends) {
      if (!(std::abs(high - low) >= 1e-4f * std::max({1.0f, std::abs(low), std::abs(high)}))) continue;
      const OrthographicProjection o{low, high, high, low, low, high};  // mirrored vertically
      glm::mat4 expected = glm::orthoRH_ZO(low, high, high, low, low, high);
      expected[1][1] = -expected[1][1];
      ASSERT_EQ(projection_matrix(o, 3.0f), expected) << low << " " << high;
      EXPECT_EQ(projection_near(o), low);
      EXPECT_EQ(projection_far(o), high);
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
}

// Depth falling from the near plane keeps both planes' normals at any depth
// the builder allows: the planes lie at -near and -far, and cull in front of
// the one and behind the other.
TEST(CameraProjection, DeepPerspectivesKeepBothPlanes) {
  for (const auto& [near, far] : {std::pair{1e-5f, 1000.0f}, std::pair{0.1f, 1e8f}, std::pair{1e-6f, 1e3f}}) {
    SCOPED_TRACE(::testing::Message() << "near " << near << ", far " << far);
    const auto planes = frustum_planes(projection_matrix(PerspectiveProjection{1.0f, 1.0f, near, far}, 1.0f));
    auto side = [](const glm::vec4& plane, float z) { return glm::dot(plane, glm::vec4(0.0f, 0.0f, z, 1.0f)); };
    EXPECT_NEAR(side(planes[4], -near), 0.0f, 1e-4f * near);
    EXPECT_NEAR(side(planes[5], -far) / far, 0.0f, 1e-4f);
    EXPECT_LT(side(planes[4], -0.5f * near), 0.0f);
    EXPECT_LT(side(planes[5], -2.0f * far), 0.0f);
    for (const float z : {-2.0f * near, -0.5f * far}) {
      for (const glm::vec4& plane : planes) EXPECT_GT(side(plane, z), 0.0f) << z;
    }
  }
}

}  // namespace
}  // namespace velmora::application
