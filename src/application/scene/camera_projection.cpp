// Perspective and orthographic projection matrices.
#include "application/scene/camera_projection.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "foundation/camera_depth.hpp"

namespace velmora::application {

using foundation::OrthographicProjection;
using foundation::PerspectiveProjection;

namespace {

// Planes closer than this, relative to their distance from the origin, make
// a matrix that is singular or whose inverse loses every digit; and none is
// closer than kMinPlaneGap, past which the matrix's entries leave float's
// range. The editor keeps its planes much further apart; this holds against
// any other source.
constexpr float kRelativePlaneGap = 1e-4f;
constexpr float kMinPlaneGap = 1e-9f;

// Limits within which a matrix's entries, and the products of up to four of
// them that glm's inverse forms (the determinant among them), stay well
// inside float's range.
constexpr float kMinAspect = 1e-5f;
constexpr float kMaxAspect = 1e5f;
constexpr float kMinPerspectiveNear = 1e-12f;
constexpr float kMaxPlaneDistance = 1e12f;

// `value` held within [low, high]; NaN, which has no nearest value, becomes `fallback`.
float clamp_or(float value, float low, float high, float fallback) {
  return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

float plane_gap(float first, float second) {
  return std::max(kRelativePlaneGap * std::max(std::abs(first), std::abs(second)), kMinPlaneGap);
}

// `second` moved away from `first` until the two are apart, on the side it
// already lies (a mirrored pair stays mirrored).
float apart_from(float first, float second) {
  const float gap = plane_gap(first, second);
  if (!(std::abs(second - first) < gap)) return second;
  return first + (second < first ? -gap : gap);
}

// The sides of a view that nearly meet, moved apart about their middle, so
// that the view stays centred where it was.
void spread(float& low, float& high) {
  const float gap = plane_gap(low, high);
  if (!(std::abs(high - low) < gap)) return;
  const float middle = low + (high - low) / 2.0f;
  const float half = (high < low ? -gap : gap) / 2.0f;
  low = middle - half;
  high = middle + half;
}

// A perspective camera sees from its near plane, in front of the eye, out to
// a far plane beyond it.
PerspectiveProjection buildable(const PerspectiveProjection& p) {
  const PerspectiveProjection defaults;
  PerspectiveProjection b = p;
  b.fovy = clamp_or(p.fovy, kMinFieldOfView, kMaxFieldOfView, defaults.fovy);
  float far = std::isnan(p.far) ? defaults.far : p.far;
  const float reach = far > 0.0f ? std::min(far, kMaxPlaneDistance) : defaults.far;
  const float near =
      std::clamp(p.near > 0.0f ? p.near : reach / kDefaultFarOverNear, kMinPerspectiveNear, kMaxPlaneDistance);
  // Far planes may lie further out than other planes, up to the deepest ratio drawn.
  far = std::min(far, near * kMaxFarOverNear);
  b.near = near;
  b.far = far >= near ? apart_from(near, far) : near + plane_gap(near, near);
  return b;
}

OrthographicProjection buildable(const OrthographicProjection& o) {
  const OrthographicProjection defaults;
  const auto plane = [](float value, float fallback) {
    return clamp_or(value, -kMaxPlaneDistance, kMaxPlaneDistance, fallback);
  };
  OrthographicProjection b;
  b.left = plane(o.left, defaults.left);
  b.right = plane(o.right, defaults.right);
  spread(b.left, b.right);
  b.bottom = plane(o.bottom, defaults.bottom);
  b.top = plane(o.top, defaults.top);
  spread(b.bottom, b.top);
  b.near = plane(o.near, defaults.near);
  b.far = apart_from(b.near, plane(o.far, defaults.far));
  return b;
}

glm::mat4 perspective(const PerspectiveProjection& p, float aspect) {
  const float t = std::tan(p.fovy / 2.0f);
  const float n = p.near;
  const float f = p.far;
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / (aspect * t);
  m[1][1] = 1.0f / t;
  // Depth from 1 at the near plane to 0 at the far one, within Vulkan's
  // clip range: the near plane lies where glTF puts it (a -1..1 depth would
  // cut it to twice its distance), and a float depth keeps its precision
  // however deep the far plane.
  m[2][2] = n / (f - n);
  m[2][3] = -1.0f;
  m[3][2] = -(n * f) / (n - f);
  return m;
}

glm::mat4 orthographic(const OrthographicProjection& o) {
  glm::mat4 m(1.0f);
  m[0][0] = 2.0f / (o.right - o.left);
  m[1][1] = 2.0f / (o.top - o.bottom);
  // Depth from 0 at the near plane to 1 at the far one: linear in distance,
  // so the floats near 0 keep near surfaces apart however deep the far plane.
  m[2][2] = 1.0f / (o.near - o.far);
  m[3][0] = -(o.right + o.left) / (o.right - o.left);
  m[3][1] = -(o.top + o.bottom) / (o.top - o.bottom);
  m[3][2] = o.near / (o.near - o.far);
  return m;
}

}  // namespace

glm::mat4 projection_matrix(const CameraProjection& projection, float aspect_ratio) {
  glm::mat4 m = std::visit(
      [aspect_ratio](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, PerspectiveProjection>) {
          return perspective(buildable(p), clamp_or(aspect_ratio, kMinAspect, kMaxAspect, 1.0f));
        } else {
          return orthographic(buildable(p));
        }
      },
      projection);
  m[1][1] = -m[1][1];  // Vulkan's y points down
  return m;
}

CameraProjection drawn_projection(const CameraProjection& projection) {
  return std::visit([](const auto& p) { return CameraProjection(buildable(p)); }, projection);
}

float projection_near(const CameraProjection& projection) {
  return std::visit([](const auto& p) { return buildable(p).near; }, projection);
}

float projection_far(const CameraProjection& projection) {
  return std::visit([](const auto& p) { return buildable(p).far; }, projection);
}

std::array<glm::vec4, 6> frustum_planes(const glm::mat4& proj) {
  auto row = [&proj](int i) { return glm::vec4(proj[0][i], proj[1][i], proj[2][i], proj[3][i]); };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // The near plane lies at depth 1 (a perspective's) or 0 (an orthographic's), the far one at the other.
  const bool nearest_highest = foundation::camera_depth_order(proj) == foundation::DepthOrder::NearestHighest;
  const glm::vec4 near = nearest_highest ? r3 - r2 : r2;
  const glm::vec4 far = nearest_highest ? r2 : r3 - r2;
  std::array<glm::vec4, 6> planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, near, far};
  for (glm::vec4& plane : planes) {
    const float length = glm::length(glm::vec3(plane));
    // A plane whose normal is lost to rounding lies at infinity and keeps
    // only the side everything lies on.
    plane = length > 0.0f ? plane / length : glm::vec4(0.0f, 0.0f, 0.0f, std::copysign(1.0f, plane.w));
  }
  return planes;
}

}  // namespace velmora::application
