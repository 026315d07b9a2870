// glTF's own projection matrix of a file's camera, in double, as the reference
// the engine's projections are held to.
#pragma once

#include <cmath>
#include <glm/mat4x4.hpp>
#include <nlohmann/json.hpp>

namespace velmora::testing {

// The camera's projection as glTF writes it (right-handed, depth -1..1, y up):
// infinite without zfar; a perspective takes `window_aspect`, as the engine
// draws it whatever aspectRatio the file gives.
inline glm::dmat4 gltf_camera_projection(const nlohmann::json& camera, double window_aspect) {
  glm::dmat4 m(0.0);
  if (camera["type"] == "orthographic") {
    const nlohmann::json& o = camera["orthographic"];
    const double n = o["znear"], f = o["zfar"];
    m[0][0] = 1.0 / o["xmag"].get<double>();
    m[1][1] = 1.0 / o["ymag"].get<double>();
    m[2][2] = 2.0 / (n - f);
    m[3][2] = (f + n) / (n - f);
    m[3][3] = 1.0;
    return m;
  }
  const nlohmann::json& p = camera["perspective"];
  const double t = std::tan(p["yfov"].get<double>() / 2.0), n = p["znear"];
  m[0][0] = 1.0 / (window_aspect * t);
  m[1][1] = 1.0 / t;
  m[2][3] = -1.0;
  m[2][2] = -1.0;
  m[3][2] = -2.0 * n;
  if (p.contains("zfar")) {
    const double f = p["zfar"];
    m[2][2] = (f + n) / (n - f);
    m[3][2] = 2.0 * f * n / (n - f);
  }
  return m;
}

}  // namespace velmora::testing
