#pragma once

#include <imgui.h>

#include <cstdint>

namespace velmora::graphics {

// The GUI's colours are display values. Where the overlay can only draw into
// an sRGB image whose writes the device encodes (a device that cannot view the
// swapchain's images as UNORM), its vertex colours are decoded to linear light
// first, so that they reach the screen encoded once. Alpha is coverage and
// stays as it is.
void decode_display_colours(ImDrawData& draw_data);

// One 8-bit display value decoded to 8-bit linear light, rounded.
uint8_t decode_display_value(uint8_t value);

}  // namespace velmora::graphics
