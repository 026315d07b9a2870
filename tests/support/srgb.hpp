// IEC 61966-2-1's decoding, as glTF stores base-colour and emissive textures.
#pragma once

#include <cmath>

namespace velmora::testing {

inline double srgb_to_linear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

}  // namespace velmora::testing
