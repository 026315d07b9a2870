#pragma once

#include <cstdint>
#include <vector>

namespace velmora::asset_generator {

// Void-and-cluster (Ulichney 1993) on a size x size torus: returns the rank of
// every pixel, a permutation of 0 .. size*size - 1, row by row. Thresholding the
// ranks at any level gives an evenly spread point set, so the ranks are blue
// noise. The energy filter is a Gaussian of sigma 1.5 pixels, truncated at 4
// sigma; size must be a multiple of 16 and at least 16.
std::vector<std::uint32_t> void_and_cluster_ranks(int size, std::uint64_t seed);

// Ranks to 8-bit values, each value used equally often: value = rank * 256 / count.
std::vector<std::uint8_t> ranks_to_bytes(const std::vector<std::uint32_t>& ranks);

// size x size x 4 bytes: four independent blue-noise channels (RGBA), made on
// four threads.
std::vector<std::uint8_t> make_blue_noise_rgba(int size, std::uint64_t seed);

}  // namespace velmora::asset_generator
