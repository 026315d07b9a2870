#include "graphics/render/overlay_colours.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::graphics {
namespace {

// sRGB's encoding, as the device applies it to a write into an sRGB image.
double encode(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Known pairs of the sRGB curve: display 0.5 is linear 0.214, linear 0.5 is
// display 0.735 (byte 188), and the ends stay.
TEST(OverlayColours, DisplayValuesDecodeToTheirLinearLight) {
  const struct {
    uint8_t display, linear;
  } cases[] = {{0, 0}, {255, 255}, {128, 55}, {188, 128}, {10, 1}};
  for (const auto& c : cases) EXPECT_EQ(decode_display_value(c.display), c.linear) << int{c.display};
}

// What the device stores after encoding a decoded colour is the colour the
// GUI asked for, to the step of 8-bit linear light: within one level from
// the middle greys up, a few in the darks where linear bytes are coarse.
TEST(OverlayColours, TheDevicesEncodingGivesBackTheDisplayValue) {
  for (int value = 0; value < 256; ++value) {
    const double stored = encode(decode_display_value(uint8_t(value)) / 255.0) * 255.0;
    EXPECT_NEAR(stored, value, value >= 96 ? 1.0 : 7.0) << value;
  }
}

TEST(OverlayColours, EveryVertexOfEveryListIsDecodedAndAlphaKept) {
  ImDrawList first(nullptr), second(nullptr);
  const auto vertex = [](ImU32 colour) {
    ImDrawVert v{};
    v.col = colour;
    return v;
  };
  first.VtxBuffer.push_back(vertex(IM_COL32(128, 188, 255, 77)));
  first.VtxBuffer.push_back(vertex(IM_COL32(0, 10, 128, 255)));
  second.VtxBuffer.push_back(vertex(IM_COL32(188, 188, 188, 188)));
  ImDrawList* lists[] = {&first, &second};
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 2;
  decode_display_colours(data);
  EXPECT_EQ(first.VtxBuffer[0].col, IM_COL32(55, 128, 255, 77));
  EXPECT_EQ(first.VtxBuffer[1].col, IM_COL32(0, 1, 55, 255));
  EXPECT_EQ(second.VtxBuffer[0].col, IM_COL32(128, 128, 128, 188));
  data.CmdLists = nullptr;  // the lists are the test's
  data.CmdListsCount = 0;
}

}  // namespace
}  // namespace velmora::graphics
