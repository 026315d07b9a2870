/*
 * Does the arithmetic between directions and texels of latitude-longitude images and cube maps on
 * the CPU. texel_direction goes from a face texel to a direction, while cube_texel and
 * texel_distance go back through face_coordinates, so the two per-layer tables have to stay
 * inverse to each other.
 */
#include "support/cube_directions.hpp"

#include <algorithm>
#include <cmath>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace velmora::testing {

std::vector<float> equirectangular_direction_texels(int width, int height) {
  std::vector<float> texels;
  texels.reserve(static_cast<size_t>(width) * height * 3);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With width 4, x = 0, 1, 2, 3 give -pi, -pi/2, 0 and pi/2; there is no half-texel offset.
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

// Normalizing also restores unit length after filtering or rounding of the stored values.
glm::vec3 decode_direction(const float* rgb) { return glm::normalize(glm::vec3(rgb[0], rgb[1], rgb[2]) * 2.0f - 1.0f); }

glm::vec3 texel_direction(int layer, int face_size, int column, int row) {
  // Inverse of the selection below: the face's axis plus sc and tc along its two others.
  const float sc = 2.0f * (static_cast<float>(column) + 0.5f) / static_cast<float>(face_size) - 1.0f;
  // With face_size 2, row 0 gives -0.5 and row 1 gives 0.5, the texel centres on a face spanning
  // -1 to 1.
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

namespace {

// Major axis and face coordinates (sc, tc) of Vulkan's cube-map selection.
struct FaceCoordinates {
  float major, sc, tc;
};

// sc / major and tc / major lie in -1 to 1 when d points at the face. For layer 0 and d = (2, 0,
// -1), major is 2 and sc is 1, so the position along sc is 0.5.
FaceCoordinates face_coordinates(int layer, glm::vec3 d) {
  switch (layer) {
    case 0: return {d.x, -d.z, -d.y};
    case 1: return {-d.x, d.z, -d.y};
    case 2: return {d.y, d.x, d.z};
    case 3: return {-d.y, d.x, -d.z};
    case 4: return {d.z, d.x, -d.y};
    default: return {-d.z, -d.x, -d.y};
  }
}

}  // namespace

float texel_distance(int layer, int face_size, int column, int row, glm::vec3 d) {
  const FaceCoordinates f = face_coordinates(layer, d);
  // Dividing by a negative major would mirror the direction in from the opposite side, and zero
  // cannot be divided by.
  if (f.major <= 0) return 1e9f;
  const float s = (f.sc / f.major + 1) * 0.5f * static_cast<float>(face_size);
  const float t = (f.tc / f.major + 1) * 0.5f * static_cast<float>(face_size);
  const auto outside = [](float value, int first) {
    // For first = 3, a value of 3.4 gives 0, 2.5 gives 0.5 and 4.25 gives 0.25.
    return std::max({0.0f, static_cast<float>(first) - value, value - static_cast<float>(first + 1)});
  };
  return std::max(outside(s, column), outside(t, row));
}

// The direction need not have unit length, but it must not be zero, because the major coordinate
// is a divisor.
CubeTexel cube_texel(glm::vec3 d, int face_size) {
  const glm::vec3 m = glm::abs(d);
  const int layer = m.x >= m.y && m.x >= m.z ? (d.x > 0 ? 0 : 1) : m.y >= m.z ? (d.y > 0 ? 2 : 3) : (d.z > 0 ? 4 : 5);
  const FaceCoordinates f = face_coordinates(layer, d);
  const auto texel = [&](float coordinate) {
    const int index = static_cast<int>(std::floor((coordinate / f.major + 1) * 0.5f * static_cast<float>(face_size)));
    // A coordinate at the far edge scales to face_size itself, one past the last texel.
    return std::clamp(index, 0, face_size - 1);
  };
  return {layer, texel(f.sc), texel(f.tc)};
}

}  // namespace velmora::testing
