// Decoding encoded image bytes, or refusing them, within the largest size the device
// takes and the size the bytes can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "foundation/image_pixels.hpp"

namespace velmora::application {

// Largest image side the device takes (maxImageDimension2D of the software
// device); a texture claiming more cannot be had, and decoding it could ask
// for gigabytes.
inline constexpr uint32_t max_texture_dimension = 16384;

// The fewest bytes that can encode a width x height image in the format the
// bytes start with; a header claiming more pixels than that is corrupt, and
// the decoder would reserve the whole image before noticing. PNG: deflate
// expands at most 1032 times, and the raw rows hold every pixel's bits. JPEG:
// each 8 x 8 block of the full-resolution component costs at least one bit.
// Other formats: the strongest run-length code the decoder knows (16384
// pixels a byte) bounds them.
uint64_t smallest_encoded_size(const unsigned char* bytes, size_t count, uint32_t width, uint32_t height);

// The bytes decoded to four 8-bit channels a pixel, or why they make no
// texture: not an image the decoder recognises, a side beyond
// max_texture_dimension, more pixels than the bytes can encode (all refused
// before any pixel is decoded), or a truncated or corrupt body.
std::variant<foundation::ImagePixels, std::string> decode_image_bytes(const unsigned char* bytes, size_t count);

// Why the bytes make no texture (as above), or empty when they decode.
std::optional<std::string> image_bytes_problem(const unsigned char* bytes, size_t count);

inline bool image_bytes_decode(const unsigned char* bytes, size_t count) {
  return !image_bytes_problem(bytes, count).has_value();
}

}  // namespace velmora::application
