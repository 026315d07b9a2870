#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora::asset_generator {

// [0, 1] to 8 bits, rounded to the nearest step (the reader divides by 255).
inline std::uint8_t to_unorm8(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace velmora::asset_generator
