/*
 * Wraps the stb image writer so that its zero return on failure becomes an exception naming the
 * path.
 */
#include "support/image_files.hpp"

#include <stdexcept>
#include <string>

// The packaged stb library has no writer: compile the writer here, private to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace velmora::testing {
namespace {

void check(int written, const std::filesystem::path& path) {
  if (written == 0) throw std::runtime_error("could not write test image " + path.string());
}

}  // namespace

void write_png(const std::filesystem::path& path, int width, int height, const std::vector<unsigned char>& rgba) {
  // The last argument is the row stride in bytes: rows are tightly packed, so a width of 3 gives
  // 12. The vector must hold width * height * 4 bytes, since stb goes by the dimensions and never
  // sees its size.
  check(stbi_write_png(path.string().c_str(), width, height, 4, rgba.data(), width * 4), path);
}

void write_bmp(const std::filesystem::path& path, int width, int height, int channels,
               const std::vector<unsigned char>& pixels) {
  // `channels` is also the step from pixel to pixel in the input, so `pixels` must hold width *
  // height * channels bytes.
  check(stbi_write_bmp(path.string().c_str(), width, height, channels, pixels.data()), path);
}

void write_hdr(const std::filesystem::path& path, int width, int height, const std::vector<float>& rgb) {
  check(stbi_write_hdr(path.string().c_str(), width, height, 3, rgb.data()), path);
}

}  // namespace velmora::testing
