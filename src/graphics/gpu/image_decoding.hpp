#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::graphics {

// What a header read found.
struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  bool ok = false;
};

// Four 8-bit channels a pixel, rows top to bottom.
struct ImageData {
  std::vector<unsigned char> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
};

// Three floats a pixel; `channels` is the file's own channel count.
struct HdrImageData {
  std::vector<float> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
};

// Width and height from the file's header; channels is always 4. Throws
// "Failed to read image info from file: <path>" when the file cannot be opened
// or is no image the decoder knows.
ImageInfo read_image_info(const std::filesystem::path& path);

// The header's size and channel count, or the fallback size with channels 4 and ok false.
ImageInfo read_image_info_from_memory(const unsigned char* bytes, size_t count, uint32_t fallback_width,
                                      uint32_t fallback_height);

// The face size of a cube map made from a latitude-longitude image: half its
// height. Throws, naming the file, unless the image is exactly twice as wide
// as high and at least 4 x 2, since other faces would not fit the cube image.
uint32_t cube_face_size(const ImageInfo& info, const std::filesystem::path& path);

// Decodes any known format to RGBA8.
ImageData load_image_rgba8(const std::filesystem::path& path);

// Decodes to linear RGB floats (8-bit formats through the decoder's default gamma).
HdrImageData load_hdr_image(const std::filesystem::path& path);

// Encoded bytes are decoded to RGBA8; bytes of no known format are taken as raw
// RGBA8 pixels of the fallback size, of which there must be at least
// width x height x 4. Throws "Failed to load image data from memory." otherwise.
ImageData load_image_rgba8_from_memory(const std::vector<unsigned char>& bytes, uint32_t fallback_width,
                                       uint32_t fallback_height);

}  // namespace velmora::graphics
