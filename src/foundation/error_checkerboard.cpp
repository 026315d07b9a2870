/*
 * Fills a byte vector with a checkerboard whose squares are one pixel wide, in a single pass over
 * the rows.
 */
#include "foundation/error_checkerboard.hpp"

#include <cstddef>

namespace velmora::foundation {

std::vector<unsigned char> error_checkerboard_pixels(uint32_t width, uint32_t height) {
  // Widening first avoids a 32-bit product, where 65536 by 65536 would wrap to 0.
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  size_t at = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool magenta = (x + y) % 2 == 1;
      pixels[at++] = magenta ? 255 : 0;
      pixels[at++] = 0;
      pixels[at++] = magenta ? 255 : 0;
      pixels[at++] = 255;
    }
  }
  return pixels;
}

}  // namespace velmora::foundation
