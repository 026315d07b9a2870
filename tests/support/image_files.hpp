#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/temp_folder.hpp"  // the folder the tests write these files into

namespace velmora::testing {

// Writes small image files for tests; each throws when the file cannot be written.
// PNG and BMP take RGBA8 pixels (BMP drops alpha when `channels` is 3), HDR takes RGB floats.
void write_png(const std::filesystem::path& path, int width, int height, const std::vector<unsigned char>& rgba);
void write_bmp(const std::filesystem::path& path, int width, int height, int channels,
               const std::vector<unsigned char>& pixels);
void write_hdr(const std::filesystem::path& path, int width, int height, const std::vector<float>& rgb);

}  // namespace velmora::testing
