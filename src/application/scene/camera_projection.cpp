// Perspective and orthographic projection matrices.
#include "application/scene/camera_projection.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace velmora::application {

using foundation::OrthographicProjection;
using foundation::PerspectiveProjection;

namespace {

// Planes closer than this, relative to their distance from the origin (and
// never closer than 1e-4), make a matrix that is singular or whose inverse
// loses every digit. The editor keeps its planes much further apart; this
// holds against any other source.
constexpr float kRelativePlaneGap = 1e-4f;

// `second` moved away from `first` until the two are apart, on the side it
// already lies (a mirrored pair stays mirrored).
float apart_from(float first, float second) {
  const float gap = kRelativePlaneGap * std::max({1.0f, std::abs(first), std::abs(second)});
  if (!(std::abs(second - first) < gap)) return second;
  return first + (second < first ? -gap : gap);
}

glm::mat4 perspective(const PerspectiveProjection& p, float aspect) {
  const float t = std::tan(p.fovy / 2.0f);
  const float n = p.near;
  const float f = apart_from(n, p.far);
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / (aspect * t);
  m[1][1] = 1.0f / t;
  m[2][2] = -(f + n) / (f - n);
  m[2][3] = -1.0f;
  m[3][2] = -(2.0f * f * n) / (f - n);
  return m;
}

glm::mat4 orthographic(const OrthographicProjection& o) {
  const float right = apart_from(o.left, o.right);
  const float top = apart_from(o.bottom, o.top);
  const float far = apart_from(o.near, o.far);
  glm::mat4 m(1.0f);
  m[0][0] = 2.0f / (right - o.left);
  m[1][1] = 2.0f / (top - o.bottom);
  m[2][2] = -1.0f / (far - o.near);
  m[3][0] = -(right + o.left) / (right - o.left);
  m[3][1] = -(top + o.bottom) / (top - o.bottom);
  m[3][2] = -o.near / (far - o.near);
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
  return std::visit([](const auto& p) { return apart_from(p.near, p.far); }, projection);
}

std::array<glm::vec4, 6> frustum_planes(const glm::mat4& proj) {
  auto row = [&proj](int i) { return glm::vec4(proj[0][i], proj[1][i], proj[2][i], proj[3][i]); };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  std::array<glm::vec4, 6> planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  for (glm::vec4& plane : planes) plane /= glm::length(glm::vec3(plane));
  return planes;
}

}  // namespace velmora::application
