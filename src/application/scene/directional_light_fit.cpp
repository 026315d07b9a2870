// Fitting a directional light's shadow view and projection.
#include "application/scene/directional_light_fit.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <limits>

#include "application/scene/camera_projection.hpp"
#include "foundation/camera_depth.hpp"

namespace velmora::application {

namespace {

// A perspective's rays leave the eye, the point where clip w vanishes; an
// orthographic's are parallel, and that point lies at infinity.
glm::dvec4 homogeneous_eye(const glm::dmat4& inverse) { return inverse * glm::dvec4(0.0, 0.0, 1.0, 0.0); }

bool is_perspective(const glm::dvec4& eye_h) { return std::abs(eye_h.w) > 1e-12 * glm::length(glm::dvec3(eye_h)); }

}  // namespace

FrustumDepths camera_frustum_depths(const glm::mat4& inv_view_proj) {
  const foundation::DepthOrder order = is_perspective(homogeneous_eye(glm::dmat4(inv_view_proj)))
                                           ? foundation::DepthOrder::NearestHighest
                                           : foundation::DepthOrder::NearestLowest;
  return {foundation::nearest_depth(order), foundation::farthest_depth(order)};
}

std::array<glm::vec3, 8> frustum_corners(const glm::mat4& inv_view_proj, float near_depth, float far_depth) {
  // In double: a deep perspective's far corners lie far out along rays that
  // leave the eye, and float would lose the eye's position against them.
  const glm::dmat4 inverse(inv_view_proj);
  const auto unproject = [&inverse](double x, double y, double depth) {
    return inverse * glm::dvec4(x, y, depth, 1.0);
  };
  const glm::dvec4 eye_h = homogeneous_eye(inverse);
  const bool perspective = is_perspective(eye_h);
  const glm::dvec3 eye = perspective ? glm::dvec3(eye_h) / eye_h.w : glm::dvec3(0.0);

  const glm::dvec2 sides[4] = {{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}};
  std::array<glm::vec3, 8> world{};
  for (size_t i = 0; i < 4; ++i) {
    const glm::dvec4 near_h = unproject(sides[i].x, sides[i].y, near_depth);
    const glm::dvec3 near = glm::dvec3(near_h) / near_h.w;
    const glm::dvec4 far_h = unproject(sides[i].x, sides[i].y, far_depth);
    glm::dvec3 far = glm::dvec3(far_h) / far_h.w;
    if (perspective) {
      // A far plane at infinity (or past it, behind the eye), as an infinite
      // or rounded matrix has it: the face then lies as deep as a perspective
      // is drawn.
      const glm::dvec3 along = near - eye;
      const double t = glm::dot(far - eye, along) / glm::dot(along, along);
      const double deepest = static_cast<double>(kMaxFarOverNear);
      far = eye + along * (t > 1.0 && t < deepest ? t : deepest);
    }
    world[i] = glm::vec3(near);
    world[i + 4] = glm::vec3(far);
  }
  return world;
}

glm::mat4 compute_directional_light_view(const glm::vec3& direction, const glm::mat4& inv_view_proj, float near_depth,
                                         float far_depth) {
  glm::vec3 centroid(0.0f);
  for (const glm::vec3& corner : frustum_corners(inv_view_proj, near_depth, far_depth)) centroid += corner;
  centroid /= 8.0f;

  const glm::vec3 travel = -direction / glm::length(direction);
  const glm::vec3 eye = centroid - travel;
  // An up vector parallel to the view direction leaves look-at without a basis.
  const glm::vec3 up = std::abs(travel.y) > 0.999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
  return glm::lookAtRH(eye, centroid, up);
}

glm::mat4 compute_directional_light_projection(const glm::mat4& light_view, const glm::mat4& inv_view_proj,
                                               float near_depth, float shadow_map_size, float depth_margin,
                                               float far_depth) {
  glm::vec3 lo(std::numeric_limits<float>::max());
  glm::vec3 hi(std::numeric_limits<float>::lowest());
  for (const glm::vec3& corner : frustum_corners(inv_view_proj, near_depth, far_depth)) {
    const glm::vec3 p = glm::vec3(light_view * glm::vec4(corner, 1.0f));
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }

  const glm::vec3 pad = 0.1f * (hi - lo);
  const float texel_x = ((hi.x + pad.x) - (lo.x - pad.x)) / shadow_map_size;
  const float texel_y = ((hi.y + pad.y) - (lo.y - pad.y)) / shadow_map_size;
  const float left = std::floor((lo.x - pad.x) / texel_x) * texel_x;
  const float right = std::floor((hi.x + pad.x) / texel_x) * texel_x;
  const float bottom = std::floor((lo.y - pad.y) / texel_y) * texel_y;
  const float top = std::floor((hi.y + pad.y) / texel_y) * texel_y;

  // The light looks down -z, so the nearest corner has the largest z: near and
  // far are distances along -z, not the signed z values. Taking the signed
  // values would map the corners outside 0..1 unless the extent happened to be
  // symmetric about z = 0, and the shadow pass clips rather than clamps depth.
  const float z_near = -hi.z - pad.z - depth_margin;
  const float z_far = -lo.z + pad.z + depth_margin;

  glm::mat4 proj(1.0f);
  proj[0][0] = 2.0f / (right - left);
  proj[1][1] = 2.0f / (top - bottom);
  proj[2][2] = -1.0f / (z_far - z_near);
  proj[3][0] = -(right + left) / (right - left);
  proj[3][1] = -(top + bottom) / (top - bottom);
  proj[3][2] = -z_near / (z_far - z_near);
  return proj;
}

}  // namespace velmora::application
