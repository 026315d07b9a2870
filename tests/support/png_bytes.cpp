/*
 * Makes PNG files in memory for tests, with stb appending its output to a vector through a
 * callback, so nothing touches the disk.
 */
#include "support/png_bytes.hpp"

#include <stb/stb_image_write.h>

#include <cstddef>

namespace velmora::testing {

std::vector<unsigned char> encode_png(int width, int height, const std::vector<unsigned char>& rgba) {
  std::vector<unsigned char> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      },
      &png, width, height, 4, rgba.data(), width * 4);
  return png;
}

std::vector<unsigned char> patterned_png(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  // Unsigned wrap-around gives 11, 48, 85 and so on, with index 7 going from 270 to 14; alpha
  // varies too.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + 11);
  return encode_png(width, height, pixels);
}

}  // namespace velmora::testing
