/*
 * Fills a tile with random rotations: one angle is drawn from each equal slice of the circle, the
 * angles are shuffled across the pixels, and their cosines and sines are packed into bytes. One
 * generator serves both steps, so changing the order or number of draws changes the tile for a
 * given seed.
 */
#include "rotation_noise.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "quantize.hpp"
#include "random.hpp"

namespace velmora::asset_generator {

std::vector<std::uint8_t> make_rotation_noise(int size, std::uint64_t seed) {
  const int count = size * size;
  Random random(seed);

  std::vector<double> angles(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // For size 4 there are 16 slices of 22.5 degrees; i = 3 draws from 67.5 up to 90.
    angles[static_cast<std::size_t>(i)] = (i + random.uniform()) * 2.0 * std::numbers::pi / count;
  }
  // Fisher-Yates, so neighbouring pixels do not hold neighbouring angles.
  for (int i = count - 1; i > 0; --i) {
    // The bound i + 1 lets an angle stay in place, which an unbiased shuffle needs.
    std::swap(angles[static_cast<std::size_t>(i)], angles[random.below(static_cast<std::uint64_t>(i) + 1)]);
  }

  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    const double angle = angles[static_cast<std::size_t>(i)];
    rgb[3 * static_cast<std::size_t>(i) + 0] = to_unorm8(std::cos(angle) * 0.5 + 0.5);
    rgb[3 * static_cast<std::size_t>(i) + 1] = to_unorm8(std::sin(angle) * 0.5 + 0.5);
    rgb[3 * static_cast<std::size_t>(i) + 2] = 0;
  }
  return rgb;
}

float decode_signed_unit(std::uint8_t byte) { return static_cast<float>(byte) / 255.0f * 2.0f - 1.0f; }

}  // namespace velmora::asset_generator
