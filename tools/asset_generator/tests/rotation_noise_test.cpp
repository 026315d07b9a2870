/*
 * Checks the small tile of rotation vectors, stored as RGB bytes with x in red and y in green. The
 * tests decode the bytes again and look at length, spread around the circle and order across the
 * pixels.
 */
#include "rotation_noise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "asset_generator.hpp"

namespace velmora::asset_generator {
namespace {

TEST(RotationNoise, VectorsAreUnitLengthWithinEightBitRounding) {
  const std::vector<std::uint8_t> rgb = make_rotation_noise(kRotationNoiseSize, 42);
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kRotationNoiseSize * kRotationNoiseSize * 3));
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    // Errors of 1 / 255 in x and y together shift the length by at most sqrt(2) / 255, about
    // 0.0055.
    const double x = decode_signed_unit(rgb[i]);
    const double y = decode_signed_unit(rgb[i + 1]);
    // Each component is off by at most one step of 2 / 255 halved.
    EXPECT_NEAR(std::hypot(x, y), 1.0, std::sqrt(2.0) / 255.0) << "pixel " << i / 3;
    EXPECT_EQ(rgb[i + 2], 0);
  }
}

TEST(RotationNoise, DirectionsCoverTheCircleEvenly) {
  const std::vector<std::uint8_t> rgb = make_rotation_noise(kRotationNoiseSize, 42);
  const int count = kRotationNoiseSize * kRotationNoiseSize;
  std::vector<int> sectors(static_cast<std::size_t>(count), 0);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    double angle = std::atan2(decode_signed_unit(rgb[i + 1]), decode_signed_unit(rgb[i]));
    if (angle < 0.0) angle += 2.0 * std::numbers::pi;
    // With 16 sectors, an angle of pi / 2 lands in sector 4. The modulo wraps an angle that rounds
    // up to a full turn back to sector 0.
    ++sectors[static_cast<std::size_t>(angle / (2.0 * std::numbers::pi) * count) % static_cast<std::size_t>(count)];
  }
  // One direction in each sixteenth of the circle, give or take rounding at a sector edge.
  int empty = 0;
  for (int n : sectors) empty += n == 0 ? 1 : 0;
  EXPECT_LE(empty, 1);
}

TEST(RotationNoise, NeighboursAreNotInAngleOrder) {
  const std::vector<std::uint8_t> first = make_rotation_noise(kRotationNoiseSize, 42);
  EXPECT_EQ(make_rotation_noise(kRotationNoiseSize, 42), first);
  int ascending = 0;
  for (std::size_t i = 3; i < first.size(); i += 3) {
    const double previous = std::atan2(decode_signed_unit(first[i - 2]), decode_signed_unit(first[i - 3]));
    const double current = std::atan2(decode_signed_unit(first[i + 1]), decode_signed_unit(first[i]));
    ascending += current > previous ? 1 : 0;
  }
  // Sorted angles would rise in at least 14 of the 15 steps, with one fall where they wrap.
  EXPECT_LT(ascending, 14);
}

}  // namespace
}  // namespace velmora::asset_generator
