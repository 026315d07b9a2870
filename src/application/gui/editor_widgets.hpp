// Flags every bounded editor widget shares.
#pragma once

#include <imgui.h>

namespace velmora::application {

// A bounded slider or drag also clamps what Ctrl+click lets the user type in.
inline constexpr ImGuiSliderFlags kClamped = ImGuiSliderFlags_AlwaysClamp;
inline constexpr ImGuiSliderFlags kClampedLog = ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic;

}  // namespace velmora::application
