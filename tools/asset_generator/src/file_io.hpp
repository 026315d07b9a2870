#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::asset_generator {

// Whole-file reads and writes; failures throw std::runtime_error with the path.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Writes to a temporary name beside the target, then renames it into place, so
// an interrupted run never leaves a truncated file that a later run would take
// as already made.
void write_file_atomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// stb_image_write encoders, to memory. Pixels are 8-bit (or float for HDR),
// rows top to bottom, `channels` components a pixel.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& pixels, int width, int height, int channels);
std::vector<std::uint8_t> encode_bmp(const std::vector<std::uint8_t>& pixels, int width, int height, int channels);
std::vector<std::uint8_t> encode_hdr(const std::vector<float>& rgb, int width, int height);

}  // namespace velmora::asset_generator
