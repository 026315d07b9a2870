#pragma once

// Helpers shared by the volumetric pass tests.

#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <vector>

namespace velmora::testing {

// A value of type T at a byte offset of a pushed block.
template <typename T>
T field_at(const std::vector<unsigned char>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Texels of an RGBA volume, x fastest.
struct Volume {
  glm::uvec3 size;
  std::vector<float> rgba;

  glm::vec4 at(glm::ivec3 cell) const {
    const size_t i = (size_t(cell.z) * size.y * size.x + size_t(cell.y) * size.x + size_t(cell.x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Relative tolerance of a 16-bit float with a small absolute floor.
inline float half_tolerance(float expected) { return 2e-3f * std::abs(expected) + 1e-5f; }

}  // namespace velmora::testing
