// A file's cameras as the engine's projections, with the values glTF forbids
// taken to the nearest valid ones.
#include "application/import/camera_import.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "application/gltf/accessor_layout.hpp"

namespace velmora::application {

namespace {

constexpr float kDefaultAspectRatio = 1.0f;
constexpr float kDefaultFar = 1000.0f;
constexpr float kPi = 3.1415927f;

// What the camera's fields were and became, for its one line: values glTF
// forbids, and valid ones the engine draws otherwise.
class Corrections {
 public:
  void add(const char* field, double was, float now) {
    forbidden_ += fmt::format("{}{} {} -> {}", forbidden_.empty() ? "" : ", ", field, was, now);
  }
  void note(std::string text) { notes_.push_back(std::move(text)); }
  void report(const GltfCamera& camera, std::size_t index) const {
    std::vector<std::string> parts;
    if (!forbidden_.empty())
      parts.push_back("holds values glTF forbids, taken to the nearest valid projection: " + forbidden_);
    parts.insert(parts.end(), notes_.begin(), notes_.end());
    if (parts.empty()) return;
    const std::string name = camera.name.empty() ? std::to_string(index) : fmt::format("\"{}\"", camera.name);
    std::string line = "Camera " + name;
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? " " : "; ") + parts[i];
    fmt::print("{}\n", line);
  }

 private:
  std::string forbidden_;
  std::vector<std::string> notes_;
};

bool positive(float value) { return std::isfinite(value) && value > 0.0f; }
bool usable_magnification(float value) { return std::isfinite(value) && value != 0.0f; }

// A far plane beyond the near one in the file that rounds to the same float:
// the nearest float beyond it, so that the planes stay in the file's order
// (the projection builder then moves them apart as it does any planes that
// nearly meet).
float beyond(float near) { return std::nextafter(near, std::numeric_limits<float>::max()); }

foundation::PerspectiveProjection perspective(const GltfPerspective& p, Corrections& corrections) {
  float aspect_ratio = p.aspect_ratio ? saturate_to_float(*p.aspect_ratio) : kDefaultAspectRatio;
  if (!positive(aspect_ratio)) {
    corrections.add("aspectRatio", *p.aspect_ratio, kDefaultAspectRatio);
    aspect_ratio = kDefaultAspectRatio;
  }
  float fovy = saturate_to_float(p.yfov);
  if (!(fovy > 0.0f && p.yfov < std::numbers::pi)) {
    fovy = std::isnan(fovy) ? foundation::PerspectiveProjection{}.fovy
                            : std::clamp(fovy, kMinFieldOfView, kMaxFieldOfView);
    corrections.add("yfov", p.yfov, fovy);
  } else if (!(fovy < kPi)) {
    // Below pi, as glTF asks, but closer to it than any float below it.
    fovy = kMaxFieldOfView;
    corrections.note(
        fmt::format("has yfov {}, which glTF allows but a float cannot hold below pi: drawn with "
                    "yfov {}, the largest float below pi",
                    p.yfov, fovy));
  }
  // An infinite far plane, or one at or behind the eye, reads as absent.
  const bool has_far = p.zfar && positive(saturate_to_float(*p.zfar));
  float far = has_far ? saturate_to_float(*p.zfar) : kDefaultFar;
  float near = saturate_to_float(p.znear);
  const bool near_forbidden = !positive(near);
  bool far_forbidden = p.zfar && !has_far;
  if (near_forbidden) {
    near = far / kDefaultFarOverNear;
  } else if (!has_far) {
    // An infinite projection: as deep as the default planes, and never ending
    // at or before a distant near plane.
    far = std::max(kDefaultFar, std::min(near * kDefaultFarOverNear, std::numeric_limits<float>::max()));
  } else if (!(*p.zfar > p.znear)) {
    far_forbidden = true;
    far = std::min(near * kDefaultFarOverNear, std::numeric_limits<float>::max());
  } else if (far <= near) {
    far = beyond(near);
  }
  if (near_forbidden) corrections.add("znear", p.znear, near);
  if (far_forbidden) corrections.add("zfar", *p.zfar, far);
  if (!p.zfar) {
    corrections.note(far == kDefaultFar
                         ? fmt::format("has no zfar (an infinite projection): drawn with zfar {}, the editor's "
                                       "default far plane",
                                       far)
                         : fmt::format("has no zfar (an infinite projection): drawn with zfar {}, {:g} times its znear",
                                       far, kDefaultFarOverNear));
  }
  return {.fovy = fovy, .aspect_ratio = aspect_ratio, .near = near, .far = far};
}

foundation::OrthographicProjection orthographic(const GltfOrthographic& o, Corrections& corrections) {
  const auto magnification = [&corrections](const char* field, double value, double other) {
    const float held = saturate_to_float(value), other_held = saturate_to_float(other);
    if (usable_magnification(held)) return held;
    const float size = usable_magnification(other_held) ? std::abs(other_held) : 1.0f;
    corrections.add(field, value, size);
    return size;
  };
  const float xmag = magnification("xmag", o.xmag, o.ymag);
  const float ymag = magnification("ymag", o.ymag, o.xmag);
  float near = saturate_to_float(o.znear);
  double file_near = o.znear;
  if (!(std::isfinite(near) && o.znear >= 0.0)) {
    near = 0.0f;
    file_near = 0.0;
    corrections.add("znear", o.znear, near);
  }
  float far = saturate_to_float(o.zfar);
  if (!(std::isfinite(far) && o.zfar > file_near)) {
    far = near + kDefaultFar;
    corrections.add("zfar", o.zfar, far);
  } else if (far <= near) {
    far = beyond(near);
  }
  return {.left = -xmag, .right = xmag, .bottom = -ymag, .top = ymag, .near = near, .far = far};
}

// Valid values the projection builder cannot draw as they are (a far plane
// deeper than it keeps right, planes too close to tell apart, a field of
// view too near 0 or pi): the camera's line says what is drawn instead.
void note_drawn_values(const CameraProjection& stored, Corrections& corrections) {
  const CameraProjection drawn = drawn_projection(stored);
  std::string changed;
  const auto compare = [&changed](const char* field, float was, float now) {
    if (was != now) changed += fmt::format("{}{} {}", changed.empty() ? "" : ", ", field, now);
  };
  if (const auto* p = std::get_if<foundation::PerspectiveProjection>(&stored)) {
    const auto& d = std::get<foundation::PerspectiveProjection>(drawn);
    compare("yfov", p->fovy, d.fovy);
    compare("znear", p->near, d.near);
    compare("zfar", p->far, d.far);
    if (changed.empty()) return;
    const bool too_deep = d.far < p->far && d.far == d.near * kMaxFarOverNear;
    corrections.note(too_deep ? fmt::format("is drawn with {} (no deeper than {:g} times znear keeps depth and "
                                            "directions right)",
                                            changed, kMaxFarOverNear)
                              : fmt::format("is drawn with {} (the nearest values the engine draws right)", changed));
  } else {
    const auto& o = std::get<foundation::OrthographicProjection>(stored);
    const auto& d = std::get<foundation::OrthographicProjection>(drawn);
    compare("xmag", o.right, d.right);
    compare("ymag", o.top, d.top);
    compare("znear", o.near, d.near);
    compare("zfar", o.far, d.far);
    if (!changed.empty()) corrections.note("is drawn with " + changed + " (the nearest values the engine draws right)");
  }
}

}  // namespace

std::vector<CameraProjection> import_cameras(const std::vector<GltfCamera>& cameras) {
  std::vector<CameraProjection> projections;
  projections.reserve(cameras.size());
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    Corrections corrections;
    if (const auto* p = std::get_if<GltfPerspective>(&cameras[i].projection)) {
      projections.emplace_back(perspective(*p, corrections));
    } else {
      projections.emplace_back(orthographic(std::get<GltfOrthographic>(cameras[i].projection), corrections));
    }
    note_drawn_values(projections.back(), corrections);
    corrections.report(cameras[i], i);
  }
  return projections;
}

}  // namespace velmora::application
