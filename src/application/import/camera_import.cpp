// A file's cameras as the engine's projections, with the values glTF forbids
// taken to the nearest valid ones.
#include "application/import/camera_import.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace velmora::application {

namespace {

constexpr float kDefaultAspectRatio = 1.0f;
constexpr float kDefaultFar = 1000.0f;
// A perspective camera's far distance over its near one, as the editor's
// default planes (0.1 and 1000) have it.
constexpr float kFarOverNear = 1e4f;
constexpr float kPi = 3.1415927f;

// What the camera's fields were and became, for its one line.
class Corrections {
 public:
  void add(const char* field, float was, float now) {
    text_ += fmt::format("{}{} {} -> {}", text_.empty() ? "" : ", ", field, was, now);
  }
  void report(const GltfCamera& camera, std::size_t index) const {
    if (text_.empty()) return;
    const std::string name = camera.name.empty() ? std::to_string(index) : fmt::format("\"{}\"", camera.name);
    fmt::print("Camera {} holds values glTF forbids, taken to the nearest valid projection: {}\n", name, text_);
  }

 private:
  std::string text_;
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
  float far = p.zfar.value_or(kDefaultFar);
  if (!positive(far)) far = kDefaultFar;
  float near = p.znear;
  if (!positive(near)) {
    near = far / kFarOverNear;
  } else if (p.zfar && far <= near) {
    far = std::min(near * kFarOverNear, std::numeric_limits<float>::max());
  }
  if (near != p.znear) corrections.add("znear", p.znear, near);
  if (p.zfar && far != *p.zfar) corrections.add("zfar", *p.zfar, far);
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
    corrections.report(cameras[i], i);
  }
  return projections;
}

}  // namespace velmora::application
