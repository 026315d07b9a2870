// A file's cameras as the engine's projections, with the values glTF forbids
// taken to the nearest valid ones.
#include "application/import/camera_import.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velmora::application {

namespace {

constexpr float kDefaultAspectRatio = 1.0f;
constexpr float kDefaultFar = 1000.0f;
constexpr float kPi = 3.1415927f;

// What the camera's fields were and became, for its one line: values glTF
// forbids, and valid ones the engine draws otherwise.
class Corrections {
 public:
  void add(const char* field, float was, float now) {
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

foundation::PerspectiveProjection perspective(const GltfPerspective& p, Corrections& corrections) {
  float aspect_ratio = p.aspect_ratio.value_or(kDefaultAspectRatio);
  if (!positive(aspect_ratio)) {
    corrections.add("aspectRatio", aspect_ratio, kDefaultAspectRatio);
    aspect_ratio = kDefaultAspectRatio;
  }
  float fovy = p.yfov;
  if (!(fovy > 0.0f && fovy < kPi)) {
    fovy = std::isnan(fovy) ? foundation::PerspectiveProjection{}.fovy
                            : std::clamp(fovy, kMinFieldOfView, kMaxFieldOfView);
    corrections.add("yfov", p.yfov, fovy);
  }
  // An infinite far plane, or one at or behind the eye, reads as absent.
  const bool has_far = p.zfar && positive(*p.zfar);
  float far = has_far ? *p.zfar : kDefaultFar;
  float near = p.znear;
  if (!positive(near)) {
    near = far / kDefaultFarOverNear;
  } else if (!has_far) {
    // An infinite projection: as deep as the default planes, and never ending
    // at or before a distant near plane.
    far = std::max(kDefaultFar, std::min(near * kDefaultFarOverNear, std::numeric_limits<float>::max()));
  } else if (far <= near) {
    far = std::min(near * kDefaultFarOverNear, std::numeric_limits<float>::max());
  }
  if (near != p.znear) corrections.add("znear", p.znear, near);
  if (p.zfar && far != *p.zfar) corrections.add("zfar", *p.zfar, far);
  if (!p.zfar && far != kDefaultFar) {
    corrections.note(fmt::format("has no zfar (an infinite projection): drawn with zfar {}, {:g} times its znear", far,
                                 kDefaultFarOverNear));
  }
  return {.fovy = fovy, .aspect_ratio = aspect_ratio, .near = near, .far = far};
}

foundation::OrthographicProjection orthographic(const GltfOrthographic& o, Corrections& corrections) {
  const auto magnification = [&corrections](const char* field, float value, float other) {
    if (usable_magnification(value)) return value;
    const float size = usable_magnification(other) ? std::abs(other) : 1.0f;
    corrections.add(field, value, size);
    return size;
  };
  const float xmag = magnification("xmag", o.xmag, o.ymag);
  const float ymag = magnification("ymag", o.ymag, o.xmag);
  float near = o.znear;
  if (!(std::isfinite(near) && near >= 0.0f)) {
    near = 0.0f;
    corrections.add("znear", o.znear, near);
  }
  float far = o.zfar;
  if (!(std::isfinite(far) && far > near)) {
    far = near + kDefaultFar;
    corrections.add("zfar", o.zfar, far);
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
