// Decoding encoded image bytes, or refusing them, within the largest size the device
// takes and the size the bytes can hold.
#include "application/import/image_probe.hpp"

#include <fmt/core.h>
#include <stb/stb_image.h>

#include <cstring>
#include <limits>

namespace velmora::application {
namespace {

// Decodes encoded images to RGBA with stb_image, after checks that need only the header.
// decode_image_bytes asks for the claimed size, holds each side to max_texture_dimension, then
// compares the byte count with smallest_encoded_size, and only after that lets the decoder produce
// pixels. image_bytes_problem goes through the same full decode and drops the pixels, so it costs
// as much as decoding.
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kRunLengthPixelsPerByte = 16384;

uint64_t divide_up(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Bits of one pixel from the PNG header's bit depth and colour type; 0 when unknown.
uint64_t png_bits_per_pixel(const unsigned char* bytes, size_t count) {
  // Signature, then IHDR: length, "IHDR", width, height, bit depth, colour type.
  if (count < 26 || std::memcmp(bytes, kPngSignature, sizeof(kPngSignature)) != 0 ||
      std::memcmp(bytes + 12, "IHDR", 4) != 0) {
    return 0;
  }
  // The 8 signature bytes, then length, type, width and height at 4 bytes each, put the bit depth
  // at offset 24 and the colour type at 25, hence the minimum of 26 bytes.
  const uint64_t depth = bytes[24];
  switch (bytes[25]) {
    case 0: return depth;      // grey
    case 2: return 3 * depth;  // RGB
    case 3: return depth;      // palette index
    case 4: return 2 * depth;  // grey and alpha
    case 6: return 4 * depth;  // RGBA
    default: return 0;
  }
}

bool is_jpeg(const unsigned char* bytes, size_t count) { return count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

}  // namespace

uint64_t smallest_encoded_size(const unsigned char* bytes, size_t count, uint32_t width, uint32_t height) {
  const uint64_t pixels = uint64_t{width} * height;
  if (const uint64_t bits = png_bits_per_pixel(bytes, count); bits != 0) {
    // A 1000 x 1000 RGBA image at depth 8 has 4,000,000 raw bytes, so it needs at least 3876
    // encoded ones.
    return divide_up(divide_up(pixels * bits, 8), kDeflateMaxRatio);
  }
  // 1000 x 1000 pixels make 125 x 125 = 15625 blocks, so at least 1954 bytes.
  if (is_jpeg(bytes, count)) return divide_up(divide_up(width, 8) * divide_up(height, 8), 8);
  return divide_up(pixels, kRunLengthPixelsPerByte);
}

std::variant<foundation::ImagePixels, std::string> decode_image_bytes(const unsigned char* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return "Image holds no bytes";
  // stb_image takes the length as an int, so a larger count would not survive the cast below.
  if (count > static_cast<size_t>(std::numeric_limits<int>::max())) return "Image is larger than the decoder reads";
  const int length = static_cast<int>(count);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0 || width <= 0 || height <= 0) {
    return "Image is in no format the decoder knows";
  }
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  // Comes before the size estimate: with both sides at most 16384 there are at most 2^28 pixels,
  // and the 64-bit products in smallest_encoded_size cannot overflow.
  if (w > max_texture_dimension || h > max_texture_dimension) {
    return fmt::format("Image of {} x {} pixels is larger than the device's {} a side", w, h, max_texture_dimension);
  }
  if (const uint64_t smallest = smallest_encoded_size(bytes, count, w, h); count < smallest) {
    return fmt::format("Image of {} x {} pixels cannot be held in {} bytes (at least {}): refused before decoding", w,
                       h, count, smallest);
  }
  // The final 4 forces four channels out, whatever count the file has; channels receives the
  // file's own count, so the copy below multiplies by 4 instead.
  stbi_uc* decoded = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
  if (decoded == nullptr) return fmt::format("Image does not decode: {}", stbi_failure_reason());
  foundation::ImagePixels pixels;
  pixels.width = static_cast<uint32_t>(width);
  pixels.height = static_cast<uint32_t>(height);
  pixels.rgba.assign(decoded, decoded + static_cast<size_t>(pixels.width) * pixels.height * 4);
  stbi_image_free(decoded);
  return pixels;
}

std::optional<std::string> image_bytes_problem(const unsigned char* bytes, size_t count) {
  auto decoded = decode_image_bytes(bytes, count);
  if (auto* problem = std::get_if<std::string>(&decoded)) return std::move(*problem);
  return std::nullopt;
}

}  // namespace velmora::application
