/*
 * Checks the error checkerboard's pixel bytes against the parity rule that x + y odd gives magenta
 * and even gives black, at the default extent and at 3 by 2.
 */
#include "foundation/error_checkerboard.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ErrorCheckerboard, AlternatesMagentaAndBlackFromABlackCorner) {
  const auto pixels = foundation::error_checkerboard_pixels();
  ASSERT_EQ(pixels.size(), 1024u);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      // Texels run row by row, four bytes each, so (1, 0) starts at byte 4 and (0, 1) at byte 64.
      const size_t at = (y * 16 + x) * 4;
      const unsigned char expected_rb = (x + y) % 2 == 1 ? 255 : 0;
      EXPECT_EQ(pixels[at + 0], expected_rb) << x << "," << y;
      EXPECT_EQ(pixels[at + 1], 0) << x << "," << y;
      EXPECT_EQ(pixels[at + 2], expected_rb) << x << "," << y;
      EXPECT_EQ(pixels[at + 3], 255) << x << "," << y;
    }
  }
}

TEST(ErrorCheckerboard, CoversAnyExtentRowByRow) {
  const auto pixels = foundation::error_checkerboard_pixels(3, 2);
  ASSERT_EQ(pixels.size(), 3u * 2u * 4u);
  EXPECT_EQ(pixels[3 * 4 + 0], 255);  // (0, 1): odd, magenta
  EXPECT_EQ(pixels[2 * 4 + 0], 0);    // (2, 0): even, black
}

}  // namespace
}  // namespace velmora
