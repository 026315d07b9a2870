#pragma once

#include <cstdint>
#include <vector>

namespace velmora::foundation {

// Side of the error image that stands in for textures that cannot be loaded.
inline constexpr uint32_t error_checkerboard_size = 16;

// RGBA8 pixels, rows top to bottom: magenta where x + y is odd, black where it
// is even. The task queue also fills images whose bytes fail to decode with it,
// at the image's own size.
std::vector<unsigned char> error_checkerboard_pixels(uint32_t width = error_checkerboard_size,
                                                     uint32_t height = error_checkerboard_size);

}  // namespace velmora::foundation
