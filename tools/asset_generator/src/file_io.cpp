/*
 * Moves whole files between disk and memory, and turns pixel arrays into image file bytes without
 * touching the disk. Each encoder gives stb a callback that collects its output in a local vector,
 * then checks the outcome before returning it. The atomic write builds on the plain one, adding a
 * rename and a cleanup.
 */
#include "file_io.hpp"

#include <fmt/format.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace velmora::asset_generator {

namespace {

// stb may deliver one image in several chunks, so each call appends; context is the vector whose
// address the encoder passed in.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void check_encoded(int result, const std::vector<std::uint8_t>& bytes, const char* format) {
  if (result == 0 || bytes.empty()) {
    throw std::runtime_error(fmt::format("Could not encode the {} image", format));
  }
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(fmt::format("Could not open {}", path.string()));
  }
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::runtime_error(fmt::format("Could not read {}", path.string()));
  }
  return bytes;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the check after it catches a failed open, write or
  // final flush alike.
  out.close();
  if (!out) {
    throw std::runtime_error(fmt::format("Could not write {}", path.string()));
  }
}

void write_file_atomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The process id keeps two runs at the same time from sharing a temporary file.
  std::filesystem::path temporary = path;
  // += adds to the file name without a separator: for process 42, a.png becomes a.png.42.partial
  // in the same folder, so the rename stays within one directory.
  temporary += "." + std::to_string(getpid()) + ".partial";
  try {
    write_file(temporary, bytes);
    std::filesystem::rename(temporary, path);
  } catch (...) {
    // The error_code overload does not throw on a failed removal, so the exception that is
    // rethrown stays the original one.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
  std::vector<std::uint8_t> bytes;
  // The last argument is the row stride in bytes: rows are packed without padding, and pixels must
  // hold width * height * channels bytes.
  check_encoded(stbi_write_png_to_func(append_bytes, &bytes, width, height, channels, pixels.data(), width * channels),
                bytes, "PNG");
  return bytes;
}

std::vector<std::uint8_t> encode_bmp(const std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
  std::vector<std::uint8_t> bytes;
  check_encoded(stbi_write_bmp_to_func(append_bytes, &bytes, width, height, channels, pixels.data()), bytes, "BMP");
  return bytes;
}

std::vector<std::uint8_t> encode_hdr(const std::vector<float>& rgb, int width, int height) {
  std::vector<std::uint8_t> bytes;
  check_encoded(stbi_write_hdr_to_func(append_bytes, &bytes, width, height, 3, rgb.data()), bytes, "HDR");
  return bytes;
}

}  // namespace velmora::asset_generator
