#pragma once

#include <vector>

namespace velmora::testing {

// A PNG file in memory holding the RGBA8 pixels, rows top to bottom.
std::vector<unsigned char> encode_png(int width, int height, const std::vector<unsigned char>& rgba);

// A width x height PNG whose texels are a byte pattern without long runs.
std::vector<unsigned char> patterned_png(int width, int height);

}  // namespace velmora::testing
