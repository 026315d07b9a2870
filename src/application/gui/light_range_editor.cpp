// The range of a point or spot light: "No Range" or a positive slider.
#include "application/gui/light_range_editor.hpp"

#include <imgui.h>

#include "application/gui/editor_widgets.hpp"

namespace velmora::application {

bool edit_light_range(const char* label, float& range) {
  bool unlimited = range <= 0.0f;
  bool changed = false;
  if (ImGui::Checkbox("No Range", &unlimited)) {
    range = unlimited ? 0.0f : kRangeWhenLimited;
    changed = true;
  }
  if (!unlimited) changed |= ImGui::SliderFloat(label, &range, kMinLightRange, 100.0f, "%.3f", kClampedLog);
  return changed;
}

}  // namespace velmora::application
