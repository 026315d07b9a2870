// Fitting a directional light's shadow view and projection.
#include "application/scene/directional_light_fit.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>
#include <limits>

namespace velmora::application {

std::array<glm::vec3, 8> frustum_corners(const glm::mat4& inv_view_proj, float near_depth) {
  const std::array<glm::vec3, 8> clip = {{
      {-1.0f, -1.0f, near_depth},
      {1.0f, -1.0f, near_depth},
      {1.0f, 1.0f, near_depth},
      {-1.0f, 1.0f, near_depth},
      {-1.0f, -1.0f, 1.0f},
      {1.0f, -1.0f, 1.0f},
      {1.0f, 1.0f, 1.0f},
      {-1.0f, 1.0f, 1.0f},
  }};
  std::array<glm::vec3, 8> world{};
  for (size_t i = 0; i < clip.size(); ++i) {
    const glm::vec4 p = inv_view_proj * glm::vec4(clip[i], 1.0f);
    world[i] = glm::vec3(p) / p.w;
  }
  return world;
}

glm::mat4 compute_directional_light_view(const glm::vec3& direction, const glm::mat4& inv_view_proj) {
  glm::vec3 centroid(0.0f);
  for (const glm::vec3& corner : frustum_corners(inv_view_proj)) centroid += corner;
  centroid /= 8.0f;

  const glm::vec3 travel = -direction / glm::length(direction);
  const glm::vec3 eye = centroid - travel;
  // An up vector parallel to the view direction leaves look-at without a basis.
  const glm::vec3 up = std::abs(travel.y) > 0.999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
  return glm::lookAtRH(eye, centroid, up);
}

glm::mat4 compute_directional_light_projection(const glm::mat4& light_view, const glm::mat4& inv_view_proj,
                                               float near_depth, float shadow_map_size, float depth_margin) {
  glm::vec3 lo(std::numeric_limits<float>::max());
  glm::vec3 hi(std::numeric_limits<float>::lowest());
  for (const glm::vec3& corner : frustum_corners(inv_view_proj, near_depth)) {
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
