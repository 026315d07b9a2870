// Perspective and orthographic projection matrices.
#include "application/scene/camera_projection.hpp"

#include <cmath>
#include <glm/geometric.hpp>

namespace velmora::application {

using foundation::OrthographicProjection;
using foundation::PerspectiveProjection;

namespace {

glm::mat4 perspective(const PerspectiveProjection& p, float aspect) {
  const float t = std::tan(p.fovy / 2.0f);
  const float n = p.near;
  const float f = p.far;
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / (aspect * t);
  m[1][1] = 1.0f / t;
  m[2][2] = -(f + n) / (f - n);
  m[2][3] = -1.0f;
  m[3][2] = -(2.0f * f * n) / (f - n);
  return m;
}

glm::mat4 orthographic(const OrthographicProjection& o) {
  glm::mat4 m(1.0f);
  m[0][0] = 2.0f / (o.right - o.left);
  m[1][1] = 2.0f / (o.top - o.bottom);
  m[2][2] = -1.0f / (o.far - o.near);
  m[3][0] = -(o.right + o.left) / (o.right - o.left);
  m[3][1] = -(o.top + o.bottom) / (o.top - o.bottom);
  m[3][2] = -o.near / (o.far - o.near);
  return m;
}

}  // namespace

glm::mat4 projection_matrix(const CameraProjection& projection, float aspect_ratio) {
  glm::mat4 m = std::visit(
      [aspect_ratio](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, PerspectiveProjection>) {
          return perspective(p, aspect_ratio);
        } else {
          return orthographic(p);
        }
      },
      projection);
  m[1][1] = -m[1][1];  // Vulkan's y points down
  return m;
}

float projection_near(const CameraProjection& projection) {
  return std::visit([](const auto& p) { return p.near; }, projection);
}

float projection_far(const CameraProjection& projection) {
  return std::visit([](const auto& p) { return p.far; }, projection);
}

std::array<glm::vec4, 6> frustum_planes(const glm::mat4& proj) {
  auto row = [&proj](int i) { return glm::vec4(proj[0][i], proj[1][i], proj[2][i], proj[3][i]); };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  std::array<glm::vec4, 6> planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  for (glm::vec4& plane : planes) plane /= glm::length(glm::vec3(plane));
  return planes;
}

}  // namespace velmora::application
