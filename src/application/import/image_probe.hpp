// Checking that encoded image bytes decode, within the largest size the device takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::application {

// Largest image side the device takes (maxImageDimension2D of the software
// device); a texture claiming more cannot be had, and decoding it could ask
// for gigabytes.
inline constexpr uint32_t max_texture_dimension = 16384;

// True when the bytes are an image the decoder recognises, no larger than
// max_texture_dimension on either side, whose whole body decodes. Truncated
// and corrupt bodies fail here rather than at the upload.
bool image_bytes_decode(const unsigned char* bytes, size_t count);

}  // namespace velmora::application
