// The byte layout of a glTF accessor and the conversion of its components.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::application {

// A double as a float, saturating to infinity outside the float range (a plain
// conversion of such a value is undefined).
inline float saturate_to_float(double value) {
  constexpr double kMax = 3.4028234663852886e38;
  if (value > kMax) return __builtin_huge_valf();
  if (value < -kMax) return -__builtin_huge_valf();
  return static_cast<float>(value);
}

// Bytes of one component (1, 2, 4 or 8 for double); 0 for an unknown component type.
std::size_t component_size(int component_type);
// Components of one element (SCALAR 1, VEC2 2, ..., MAT4 16); 0 for an unknown type.
std::size_t component_count(int type);
// Bytes one element takes in a buffer view: matrix columns of 1- and 2-byte
// components start on 4-byte boundaries. 0 when either type is unknown.
std::size_t element_size(int component_type, int type);

// Where the elements of an accessor-like range lie in memory.
struct ElementRange {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
};

// The range of `count` elements of `size` bytes from `byte_offset` inside buffer
// view `view` (its own stride when it has one and `use_view_stride` is set).
// Empty when the view or its buffer does not exist, the view lies past its
// buffer, or the last element past the view; never forms an out-of-range pointer.
std::optional<ElementRange> locate_elements(const tinygltf::Model& model, int view, std::size_t byte_offset,
                                            std::size_t count, std::size_t size, bool use_view_stride);

}  // namespace velmora::application
