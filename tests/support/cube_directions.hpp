#pragma once

#include <glm/vec3.hpp>
#include <vector>

namespace velmora::testing {

// RGB texels of a width x height latitude-longitude image in which each texel
// holds, as 0.5 * d + 0.5, the world direction d its corner stands for:
// longitude atan2(dz, dx) from -pi at x = 0 (so +x at the centre column, -z at
// the quarter column), latitude from +pi/2 (+y) at the top row.
std::vector<float> equirectangular_direction_texels(int width, int height);

// Decodes a texel written by the above.
glm::vec3 decode_direction(const float* rgb);

// The world direction through the centre of texel (column, row) of cube face
// `layer` (Vulkan's face coordinates), unit length.
glm::vec3 texel_direction(int layer, int face_size, int column, int row);

// How far `direction` falls from texel (column, row) of cube face `layer`
// (Vulkan's layer order +X, -X, +Y, -Y, +Z, -Z and face coordinates), in texels
// of a face of `face_size`: 0 inside the texel, a large value when the
// direction does not point at the face at all.
float texel_distance(int layer, int face_size, int column, int row, glm::vec3 direction);

// The texel of a cube of `face_size` that `direction` points into, by Vulkan's
// major-axis selection (ties go to x, then y).
struct CubeTexel {
  int layer, column, row;
};
CubeTexel cube_texel(glm::vec3 direction, int face_size);

}  // namespace velmora::testing
