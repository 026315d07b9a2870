#pragma once

#include <cstdint>
#include <vector>

namespace velmora::asset_generator {

// The ambient-occlusion rotation pattern: size x size unit directions in the
// plane, one per pixel, stored as 8-bit RGB with x in red and y in green
// (byte = round((c * 0.5 + 0.5) * 255)) and blue zero. The angles are
// stratified (one per 1/n of the circle) and shuffled, so a 4 x 4 tile covers
// the circle evenly.
std::vector<std::uint8_t> make_rotation_noise(int size, std::uint64_t seed);

// Inverse of the encoding above: a byte back to a component in [-1, 1].
float decode_signed_unit(std::uint8_t byte);

}  // namespace velmora::asset_generator
