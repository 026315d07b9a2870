/*
 * Turns sRGB display bytes into linear ones through a 256-entry table, built on first use and
 * shared by the single-value and the whole-draw-data decoders.
 */
#include "graphics/render/overlay_colours.hpp"

#include <array>
#include <cmath>

namespace velmora::graphics {

namespace {

// The sRGB transfer function's inverse, once for every byte.
const std::array<uint8_t, 256>& decoding_table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> values{};
    for (int i = 0; i < 256; ++i) {
      const double encoded = i / 255.0;
      // 128 becomes 55 and 255 stays 255; 10 is the last byte on the straight-line branch and
      // rounds to 1, while 0 to 6 round to 0.
      const double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
      values[i] = static_cast<uint8_t>(std::lround(linear * 255.0));
    }
    return values;
  }();
  return table;
}

}  // namespace

uint8_t decode_display_value(uint8_t value) { return decoding_table()[value]; }

// Changes the vertices in place, so a second call on the same draw data decodes them twice.
void decode_display_colours(ImDrawData& draw_data) {
  const auto& table = decoding_table();
  for (int l = 0; l < draw_data.CmdListsCount; ++l) {
    ImVector<ImDrawVert>& vertices = draw_data.CmdLists[l]->VtxBuffer;
    for (ImDrawVert& vertex : vertices) {
      const ImU32 c = vertex.col;
      const auto channel = [&](int shift) { return ImU32{table[(c >> shift) & 0xFFu]} << shift; };
      vertex.col = channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
                   (c & (ImU32{0xFFu} << IM_COL32_A_SHIFT));
    }
  }
}

}  // namespace velmora::graphics
