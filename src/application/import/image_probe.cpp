// Checking that encoded image bytes decode, within the largest size the device takes.
#include "application/import/image_probe.hpp"

#include <stb/stb_image.h>

#include <limits>

namespace velmora::application {

bool image_bytes_decode(const unsigned char* bytes, size_t count) {
  if (bytes == nullptr || count == 0 || count > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  const int length = static_cast<int>(count);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) return false;
  if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > max_texture_dimension ||
      static_cast<uint32_t>(height) > max_texture_dimension) {
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
  if (pixels == nullptr) return false;
  stbi_image_free(pixels);
  return true;
}

}  // namespace velmora::application
