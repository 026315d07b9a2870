#include "support/cube_directions.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace velmora::testing {

std::vector<float> equirectangular_direction_texels(int width, int height) {
  std::vector<float> texels;
  texels.reserve(static_cast<size_t>(width) * height * 3);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double longitude = x * 2.0 * pi / width - pi;
      const double latitude = pi / 2 - y * pi / height;
      // atan2(dz, dx) = longitude, dy = sin(latitude).
      const double dx = std::cos(latitude) * std::cos(longitude);
      const double dy = std::sin(latitude);
      const double dz = std::cos(latitude) * std::sin(longitude);
      for (double d : {dx, dy, dz}) texels.push_back(static_cast<float>(0.5 * d + 0.5));
    }
  }
  return texels;
}

glm::vec3 decode_direction(const float* rgb) { return glm::normalize(glm::vec3(rgb[0], rgb[1], rgb[2]) * 2.0f - 1.0f); }

glm::vec3 texel_direction(int layer, int face_size, int column, int row) {
  // Inverse of the selection below: the face's axis plus sc and tc along its two others.
  const float sc = 2.0f * (static_cast<float>(column) + 0.5f) / static_cast<float>(face_size) - 1.0f;
  const float tc = 2.0f * (static_cast<float>(row) + 0.5f) / static_cast<float>(face_size) - 1.0f;
  glm::vec3 d(0.0f);
  switch (layer) {
    case 0: d = {1.0f, -tc, -sc}; break;
    case 1: d = {-1.0f, -tc, sc}; break;
    case 2: d = {sc, 1.0f, tc}; break;
    case 3: d = {sc, -1.0f, -tc}; break;
    case 4: d = {sc, -tc, 1.0f}; break;
    default: d = {-sc, -tc, -1.0f}; break;
  }
  return glm::normalize(d);
}

float texel_distance(int layer, int face_size, int column, int row, glm::vec3 d) {
  // Major axis and face coordinates (sc, tc) of Vulkan's cube-map selection.
  float major = 0, sc = 0, tc = 0;
  switch (layer) {
    case 0: major = d.x, sc = -d.z, tc = -d.y; break;
    case 1: major = -d.x, sc = d.z, tc = -d.y; break;
    case 2: major = d.y, sc = d.x, tc = d.z; break;
    case 3: major = -d.y, sc = d.x, tc = -d.z; break;
    case 4: major = d.z, sc = d.x, tc = -d.y; break;
    default: major = -d.z, sc = -d.x, tc = -d.y; break;
  }
  if (major <= 0) return 1e9f;
  const float s = (sc / major + 1) * 0.5f * static_cast<float>(face_size);
  const float t = (tc / major + 1) * 0.5f * static_cast<float>(face_size);
  const auto outside = [](float value, int first) {
    return std::max({0.0f, static_cast<float>(first) - value, value - static_cast<float>(first + 1)});
  };
  return std::max(outside(s, column), outside(t, row));
}

}  // namespace velmora::testing
