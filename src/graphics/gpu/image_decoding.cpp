/*
 * Reads image headers and decodes images with stb_image, from files or from memory, into vectors
 * that own their pixels. The file loaders first run the header check, then reopen the file to
 * decode it, copy the result and free the decoder's buffer. The memory loader asks the header
 * reader whether the bytes are an encoded image and otherwise treats them as raw pixels. Failures
 * surface as std::runtime_error, except that the in-memory header reader reports them through its
 * ok flag.
 */
#include "graphics/gpu/image_decoding.hpp"

#include <fmt/core.h>
#include <stb/stb_image.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace velmora::graphics {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Yields an empty pointer when the file cannot be opened, which callers test before use;
// unique_ptr does not run the closer on null.
File open(const std::filesystem::path& path) { return File(std::fopen(path.string().c_str(), "rb")); }

// Widening before the multiplication matters: 50000 x 50000 is 2500000000, which no longer fits a
// 32-bit int.
size_t pixel_count(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

}  // namespace

ImageInfo read_image_info(const std::filesystem::path& path) {
  int width = 0, height = 0, channels = 0;
  const File file = open(path);
  // stbi_info_from_file puts the file position back where it was.
  if (!file || stbi_info_from_file(file.get(), &width, &height, &channels) == 0) {
    throw std::runtime_error("Failed to read image info from file: " + path.string());
  }
  return {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 4, true};
}

ImageInfo read_image_info_from_memory(const unsigned char* bytes, size_t count, uint32_t fallback_width,
                                      uint32_t fallback_height) {
  int width = 0, height = 0, channels = 0;
  // stb_image takes the length as an int, so an empty or larger buffer goes straight to the
  // fallback instead of being cast to a wrong length.
  if (count > 0 && count <= static_cast<size_t>(INT_MAX) &&
      stbi_info_from_memory(bytes, static_cast<int>(count), &width, &height, &channels) != 0) {
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(channels), true};
  }
  return {fallback_width, fallback_height, 4, false};
}

uint32_t cube_face_size(const ImageInfo& info, const std::filesystem::path& path) {
  // A 4 x 2 image gives faces of size 2, while 2 x 1 has the right ratio but is rejected for its
  // height.
  if (info.width != 2 * info.height || info.height < 2) {
    throw std::runtime_error(fmt::format("Cube map image must be twice as wide as high (at least 4 x 2): {} is {} x {}",
                                         path.string(), info.width, info.height));
  }
  return info.height / 2;
}

ImageData load_image_rgba8(const std::filesystem::path& path) {
  // Called for its exception alone: an unreadable file fails here with the header message before
  // any decoding starts.
  read_image_info(path);
  int width = 0, height = 0, channels = 0;
  stbi_uc* decoded = nullptr;
  if (const File file = open(path)) decoded = stbi_load_from_file(file.get(), &width, &height, &channels, 4);
  if (decoded == nullptr) throw std::runtime_error("Failed to load image from file: " + path.string());
  ImageData data;
  // The last argument of the load call forces four channels, so the buffer holds width x height x
  // 4 bytes whatever the file stores.
  data.pixels.assign(decoded, decoded + pixel_count(width, height) * 4);
  data.width = static_cast<uint32_t>(width);
  data.height = static_cast<uint32_t>(height);
  data.channels = 4;
  stbi_image_free(decoded);
  if (data.pixels.empty()) throw std::runtime_error("Failed to load image data from file {" + path.string() + "}.");
  return data;
}

HdrImageData load_hdr_image(const std::filesystem::path& path) {
  read_image_info(path);
  int width = 0, height = 0, channels = 0;
  float* decoded = nullptr;
  if (const File file = open(path)) decoded = stbi_loadf_from_file(file.get(), &width, &height, &channels, 3);
  if (decoded == nullptr) throw std::runtime_error("Failed to load HDR image from file: " + path.string());
  HdrImageData data;
  // Three floats a pixel were requested, so the length uses 3 and not `channels`, which receives
  // the file's own count.
  data.pixels.assign(decoded, decoded + pixel_count(width, height) * 3);
  data.width = static_cast<uint32_t>(width);
  data.height = static_cast<uint32_t>(height);
  data.channels = static_cast<uint32_t>(channels);
  stbi_image_free(decoded);
  if (data.pixels.empty()) {
    throw std::runtime_error("Failed to load HDR image data from file {" + path.string() + "}.");
  }
  return data;
}

ImageData load_image_rgba8_from_memory(const std::vector<unsigned char>& bytes, uint32_t fallback_width,
                                       uint32_t fallback_height) {
  const ImageInfo info = read_image_info_from_memory(bytes.data(), bytes.size(), fallback_width, fallback_height);
  ImageData data;
  data.width = info.width;
  data.height = info.height;
  data.channels = 4;
  // Used for the raw case: a 2 x 2 fallback needs 16 bytes, and any bytes beyond that are ignored.
  const size_t size = static_cast<size_t>(info.width) * info.height * 4;
  if (info.ok) {
    int width = 0, height = 0, channels = 0;
    // The cast to int cannot overflow, since ok is set only for sizes up to INT_MAX.
    stbi_uc* decoded =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (decoded == nullptr) throw std::runtime_error("Failed to load image data from memory.");
    data.width = static_cast<uint32_t>(width);
    data.height = static_cast<uint32_t>(height);
    data.pixels.assign(decoded, decoded + pixel_count(width, height) * 4);
    stbi_image_free(decoded);
  } else if (bytes.size() >= size) {
    // Raw pixels: only what the image holds is taken, and never more than was given.
    data.pixels.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  }
  // Reached with no pixels when raw input is too short or when the fallback size has a zero side.
  if (data.pixels.empty()) throw std::runtime_error("Failed to load image data from memory.");
  return data;
}

}  // namespace velmora::graphics
