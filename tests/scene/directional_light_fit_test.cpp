/*
 * Tests the view and projection fitted for a directional light around a camera's frustum. The
 * camera is given as an inverse view-projection matrix; the view is computed from it and the
 * light's direction, and the projection then from that view and the same matrix. One test sweeps
 * many cameras and lights and demands containment, using corners worked out without the matrices.
 * The others pin exact numbers on simple frustums: the depth range, the texel snapping, the near
 * face, the up vector and the position of the light's eye.
 */
#include "application/scene/directional_light_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>
#include <vector>

#include "application/scene/camera_projection.hpp"

namespace velmora::application {
namespace {

// Both values feed the literals further down: the 10 units of margin are part of -9.6 and 11.6,
// and the map size sets the texel used in the snapping checks.
constexpr float shadow_map_size = 8192.0f;
constexpr float depth_margin = 10.0f;

// The camera system's matrices: right-handed, a perspective's depth 1 at the
// near plane to 0 at the far one, y flipped.
glm::mat4 camera_inv_view_proj(const glm::vec3& eye, const glm::vec3& forward, float near, float far) {
  const glm::mat4 proj = projection_matrix(foundation::PerspectiveProjection{1.2217f, 1.0f, near, far}, 16.0f / 9.0f);
  // A forward close to the y axis would make the cross product with a +y up vector vanish, so x
  // takes over there.
  const glm::vec3 up = std::abs(forward.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  return glm::inverse(proj * glm::lookAtRH(eye, eye + forward, up));
}

// Unit vector by construction. Yaw 0 with pitch 0 gives +z, a yaw of a quarter turn gives +x, and
// positive pitch tilts towards +y.
glm::vec3 from_angles(float yaw, float pitch) {
  return {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
}

// A camera placed by its own numbers, and the eight corners of what it sees,
// taken from them: its near and far rectangles, across the view by the field
// of view (or the orthographic half sizes) and the aspect ratio.
struct FitCamera {
  glm::vec3 eye;
  glm::vec3 forward;
  float near;
  float far;
  bool orthographic = false;

  static constexpr float kFovy = 1.2217f, kAspect = 16.0f / 9.0f, kHalfHeight = 4.0f;

  // Shared by inv_view_proj() and corners(). If the two used different up vectors, the expected
  // corners would be rolled about the view axis against the matrix under test.
  glm::vec3 up_hint() const { return std::abs(forward.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0); }

  glm::mat4 inv_view_proj() const {
    const glm::mat4 proj =
        orthographic
            ? projection_matrix(foundation::OrthographicProjection{-kHalfHeight * kAspect, kHalfHeight * kAspect,
                                                                   -kHalfHeight, kHalfHeight, near, far},
                                kAspect)
            : projection_matrix(foundation::PerspectiveProjection{kFovy, 1.0f, near, far}, kAspect);
    return glm::inverse(proj * glm::lookAtRH(eye, eye + forward, up_hint()));
  }

  // Works in double and without the projection matrix, so an error there can't cancel out. In
  // perspective the rectangle grows with distance: tan(1.2217 / 2) is about 0.70, so at d = 0.1
  // the half height is 0.070 and the half width 0.124. The orthographic half height stays 4 at
  // both distances.
  std::vector<glm::dvec3> corners() const {
    const glm::dvec3 f = glm::normalize(glm::dvec3(forward));
    const glm::dvec3 right = glm::normalize(glm::cross(f, glm::dvec3(up_hint())));
    const glm::dvec3 up = glm::cross(right, f);
    std::vector<glm::dvec3> result;
    for (const double d : {double{near}, double{far}}) {
      const double half_height = orthographic ? kHalfHeight : d * std::tan(kFovy / 2.0);
      for (const double x : {-1.0, 1.0}) {
        for (const double y : {-1.0, 1.0}) {
          result.push_back(glm::dvec3(eye) + f * d + right * (x * half_height * kAspect) + up * (y * half_height));
        }
      }
    }
    return result;
  }
};

TEST(DirectionalLightFit, EveryFrustumCornerLandsInsideTheLightClipVolume) {
  std::vector<FitCamera> cameras = {
      {{7.0f, 1.8f, -7.0f}, glm::normalize(glm::vec3(-7.0f, -1.8f, 7.0f)), 0.1f, 1000.0f},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 0.1f, 50.0f},
      {{120.0f, -40.0f, 300.0f}, {0.0f, -1.0f, 0.0f}, 1.0f, 200.0f},
      // A shallow perspective: its near plane lies half-way to its far one.
      {{0.0f, 0.45f, 0.0f}, {0.0f, 0.0f, -1.0f}, 1.0f, 2.0f},
      {{3.0f, 5.0f, -2.0f}, glm::normalize(glm::vec3(0.3f, -1.0f, -0.4f)), 0.5f, 40.0f, true},
  };
  for (float yaw = 0.0f; yaw < 6.28f; yaw += 1.1f) {
    // Pitch takes -1.5, -0.75, 0, 0.75 and 1.5. At the ends the sine is 0.997, past the 0.99 limit
    // of up_hint(), so the sweep covers both up vectors.
    for (float pitch = -1.5f; pitch <= 1.5f; pitch += 0.75f) {
      cameras.push_back({{yaw * 10.0f, pitch * 5.0f, -20.0f}, from_angles(yaw, pitch), 0.1f, 100.0f});
    }
  }

  // Straight up and down leave no usable +y up vector, and 0.9995 lies just past the 0.999 at
  // which the light's up vector changes. The pitches of the loop below stop at 1.4, whose sine is
  // 0.985, short of that switch.
  std::vector<glm::vec3> light_directions = {{0, 1, 0}, {0, -1, 0}, {0, 0.9995f, 0.0316f}, {1, 0, 0}};
  for (float yaw = 0.3f; yaw < 6.28f; yaw += 0.9f) {
    for (float pitch = -1.4f; pitch <= 1.4f; pitch += 0.7f) light_directions.push_back(from_angles(yaw, pitch));
  }

  for (const FitCamera& camera : cameras) {
    // The depths the light system fits between.
    const glm::mat4 inv_view_proj = camera.inv_view_proj();
    // View and projection must be given the same pair of depths, since they have to fit the same
    // frustum. Note that the projection takes the far depth as its last argument, after the map
    // size and the margin.
    const FrustumDepths depths = camera_frustum_depths(inv_view_proj);
    for (const glm::vec3& direction : light_directions) {
      const glm::mat4 view =
          compute_directional_light_view(direction, inv_view_proj, depths.near_depth, depths.far_depth);
      const glm::mat4 proj = compute_directional_light_projection(view, inv_view_proj, depths.near_depth,
                                                                  shadow_map_size, depth_margin, depths.far_depth);
      for (const glm::dvec3& corner : camera.corners()) {
        // Multiplying in double keeps rounding here from adding to the result. The x, y and z
        // bounds below have no tolerance, so the padding of the fit has to absorb the float error
        // of the matrices themselves.
        const glm::dvec4 clip = glm::dmat4(proj) * glm::dmat4(view) * glm::dvec4(corner, 1.0);
        SCOPED_TRACE(::testing::Message()
                     << "camera at " << camera.eye.x << "," << camera.eye.y << "," << camera.eye.z << " planes "
                     << camera.near << ", " << camera.far << " light " << direction.x << "," << direction.y << ","
                     << direction.z << " corner " << corner.x << "," << corner.y << "," << corner.z);
        EXPECT_NEAR(clip.w, 1.0, 1e-6);
        EXPECT_LE(std::abs(clip.x), 1.0);
        EXPECT_LE(std::abs(clip.y), 1.0);
        EXPECT_GE(clip.z, 0.0);
        EXPECT_LE(clip.z, 1.0);
      }
    }
  }
}

// The unit clip box as the camera frustum: corners [-1, 1]^2 x [0, 1], centroid
// (0, 0, 0.5); a light overhead on +z puts its eye at z = 1.5.
TEST(DirectionalLightFit, FitsTheUnitFrustumAsRightHandedZeroToOneOrtho) {
  const glm::mat4 identity(1.0f);
  const glm::mat4 view = compute_directional_light_view({0.0f, 0.0f, 1.0f}, identity);
  // Exact equality can hold because 0.5 and 1.5 are exact in float, so averaging the corners loses
  // nothing.
  EXPECT_EQ(view, glm::lookAtRH(glm::vec3(0, 0, 1.5f), glm::vec3(0, 0, 0.5f), glm::vec3(0, 1, 0)));

  const glm::mat4 proj = compute_directional_light_projection(view, identity, 1.0f, shadow_map_size, depth_margin);
  // View-space z spans -1.5 .. -0.5; with a tenth of the extent and 10 units of
  // margin, near = 0.5 - 0.1 - 10 and far = 1.5 + 0.1 + 10.
  const float z_near = -9.6f;
  const float z_far = 11.6f;
  // Solves clip x = -1 for view x. With bounds of -1.2 and 1.2 the scale is 2 / 2.4 and the offset
  // 0, which gives -1 / 0.8333 = -1.2. As the expected matrix takes these bounds from proj itself,
  // the element comparison tests the depth terms and the matrix form; x and y are tested after it.
  const float left = -(1.0f + proj[3][0]) / proj[0][0];
  const float right = left + 2.0f / proj[0][0];
  const float bottom = -(1.0f + proj[3][1]) / proj[1][1];
  const float top = bottom + 2.0f / proj[1][1];
  const glm::mat4 expected = glm::orthoRH_ZO(left, right, bottom, top, z_near, z_far);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(proj[c][r], expected[c][r], 1e-5f) << "element " << c << "," << r;
  }

  // x and y carry a tenth of the extent on each side, snapped to whole texels.
  const float texel = 2.4f / shadow_map_size;
  // Snapping may move a bound off 1.2, hence a tolerance of two texels, about 0.0006.
  EXPECT_NEAR(left, -1.2f, 2.0f * texel);
  EXPECT_NEAR(right, 1.2f, 2.0f * texel);
  // A snapped bound is a whole number of texels: -1.2 / (2.4 / 8192) = -4096.
  EXPECT_NEAR(left / texel, std::round(left / texel), 1e-2f);
  EXPECT_NEAR(right / texel, std::round(right / texel), 1e-2f);

  // The corner at z = 1 is 0.5 in front of the eye, so its depth is (0.5 + 9.6) / 21.2; the one at
  // z = 0 is 1.5 away, giving (1.5 + 9.6) / 21.2. Depth thus grows away from the light, opposite
  // to the camera's.
  const glm::vec4 near_corner = proj * view * glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  const glm::vec4 far_corner = proj * view * glm::vec4(-1.0f, -1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(near_corner.z, 10.1f / 21.2f, 1e-5f);
  EXPECT_NEAR(far_corner.z, 11.1f / 21.2f, 1e-5f);
  EXPECT_NEAR(near_corner.x, 1.0f / 1.2f, 1e-3f);
  EXPECT_NEAR(far_corner.y, -1.0f / 1.2f, 1e-3f);
}

TEST(DirectionalLightFit, NearDepthMovesTheNearFaceOfTheFittedFrustum) {
  const glm::mat4 inv_view_proj = camera_inv_view_proj({0, 0, 0}, {0, 0, -1}, 0.1f, 100.0f);
  const auto at_near = frustum_corners(inv_view_proj, 1.0f);
  const auto at_half = frustum_corners(inv_view_proj, 0.5f);
  EXPECT_NEAR(at_near[0].z, -0.1f, 1e-4f);
  // With depth 1 at the near plane and 0 at the far one, depth d lies at n * f / (n + d * (f -
  // n)). For d = 0.5 that is 10 / 50.05, about 0.1998.
  EXPECT_NEAR(at_half[0].z, -2.0f * 0.1f * 100.0f / 100.1f, 1e-5f);  // about twice as far from the camera
  EXPECT_NEAR(at_near[4].z, -100.0f, 1e-2f);
  EXPECT_EQ(at_half[4], at_near[4]);  // the far face stays
}

// Travel direction n = -direction. Past |n.y| = 0.999 the up vector is +z.
TEST(DirectionalLightFit, UpVectorSwitchesNearThePoles) {
  const glm::mat4 inv_view_proj = camera_inv_view_proj({3, 2, 1}, {0, 0, -1}, 0.1f, 20.0f);
  glm::vec3 centroid(0.0f);
  for (const glm::vec3& corner : frustum_corners(inv_view_proj)) centroid += corner;
  centroid /= 8.0f;

  struct Case {
    float travel_y;
    glm::vec3 up;
  };
  // The pairs 0.998 and 0.9995 bracket the switch at 0.999, in both signs.
  const Case cases[] = {
      {-1.0f, {0, 0, 1}},   {1.0f, {0, 0, 1}},   {-0.9995f, {0, 0, 1}}, {0.9995f, {0, 0, 1}},
      {-0.998f, {0, 1, 0}}, {0.998f, {0, 1, 0}}, {0.0f, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    const float side = std::sqrt(1.0f - c.travel_y * c.travel_y);
    const glm::vec3 travel(side, c.travel_y, 0.0f);
    // The function takes the direction towards the light, so the travel direction is negated.
    const glm::mat4 view = compute_directional_light_view(-travel, inv_view_proj);
    const glm::mat4 expected = glm::lookAtRH(centroid - travel, centroid, c.up);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        // At travel y of 1 or -1 a +y up vector would be parallel to the view and normalise a zero
        // vector into NaN, which this catches first.
        ASSERT_TRUE(std::isfinite(view[col][row])) << "travel y " << c.travel_y;
        EXPECT_NEAR(view[col][row], expected[col][row], 1e-4f) << "travel y " << c.travel_y;
      }
    }
  }
}

TEST(DirectionalLightFit, ViewLooksAlongTheTravelDirectionFromOneUnitOut) {
  const glm::mat4 inv_view_proj = camera_inv_view_proj({0, 5, 0}, {1, 0, 0}, 0.5f, 30.0f);
  // A direction used without normalising would put the eye 3 units from the centroid instead of 1.
  const glm::vec3 direction = glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f)) * 3.0f;  // not unit length
  const glm::mat4 view = compute_directional_light_view(direction, inv_view_proj);
  const glm::mat4 inv_view = glm::inverse(view);
  glm::vec3 centroid(0.0f);
  for (const glm::vec3& corner : frustum_corners(inv_view_proj)) centroid += corner;
  centroid /= 8.0f;
  // The inverse of a view matrix holds the eye in its last column and the backward axis in its
  // third.
  const glm::vec3 eye(inv_view[3]);
  EXPECT_NEAR(glm::distance(eye, centroid), 1.0f, 1e-3f);
  // The view's -z axis is the direction the light travels.
  const glm::vec3 forward = -glm::vec3(inv_view[2]);
  const glm::vec3 travel = -glm::normalize(direction);
  EXPECT_NEAR(glm::dot(forward, travel), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace velmora::application
