// The "Add Point Light" and "Add Directional Light" windows of the Edit menu.
#include <imgui.h>

#include <algorithm>

#include "application/gui/editor_widgets.hpp"
#include "application/gui/gui.hpp"
#include "application/gui/light_range_editor.hpp"
#include "application/gui/point_light_grid.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

namespace {

// Point lights the light buffers still have room for.
size_t point_light_capacity_left(foundation::Repository& repository) {
  // The limit comes from the engine configuration, while the number in use is counted afresh from
  // the light components on every call, so no separate counter has to be kept in step.
  const size_t capacity = foundation::EngineConfig::get().max_point_lights;
  const size_t used = static_cast<size_t>(std::count_if(
      repository.light_components.begin(), repository.light_components.end(),
      [](const auto& entry) { return entry.second.type == foundation::LightType::Point; }));
  // Both values are unsigned, so the comparison must come before the subtraction. With a limit of
  // 100 and 30 point lights in use the result is 70; with 100 or more in use it is 0 instead of a
  // huge wrapped number.
  return used < capacity ? capacity - used : 0;
}

}  // namespace

// Called on each frame that add_light_popup_ is 2. The widgets edit light_popup_, a member, so
// half-entered values survive from frame to frame.
void Gui::draw_add_point_light_window() {
  LightPopupState& state = light_popup_;
  // The generator's box is the scene's extent when the window first shows; a
  // missing root node is a broken scene store and throws.
  if (!state.bounds_initialized) {
    // Entity 0 is taken as the root, and its bounds seed the box.
    const foundation::NodeComponent& root =
        foundation::Repository::find_component(repository_->node_components, 0).value().get();
    state.min_bounds = root.bounds.min;
    state.max_bounds = root.bounds.max;
    // Without this flag the root's bounds would overwrite whatever the user types into the box on
    // the next frame.
    state.bounds_initialized = true;
  }

  if (ImGui::Begin("Add Point Light", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::ColorEdit3("Color", &state.point_color.x);
    ImGui::SliderFloat("Intensity", &state.point_intensity, 0.0f, 100.0f, "%.3f", kClampedLog);
    edit_light_range("Range", state.point_range);
    ImGui::InputFloat3("Position", &state.point_position.x, "%.3f");
    if (ImGui::Button("Add Light")) {
      // The light is created from the values as they stand in this frame. Setting the popup code
      // to 0 then keeps the window from being drawn in the next one.
      gui_capabilities_.get_component_factory().create_point_light(state.point_color, state.point_intensity,
                                                                   state.point_position, state.point_range);
      add_light_popup_ = 0;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) add_light_popup_ = 0;

    ImGui::Separator();
    ImGui::InputFloat3("Min Bounds", &state.min_bounds.x, "%.3f");
    ImGui::InputFloat3("Max Bounds", &state.max_bounds.x, "%.3f");
    ImGui::SliderFloat2("Intensity Range", &state.intensity_range.x, 0.0f, 100.0f, "%.3f", kClampedLog);
    ImGui::SliderFloat("Radius", &state.radius, kMinLightRange, 100.0f, "%.3f", kClampedLog);
    ImGui::InputInt("Light Count", &state.light_count, 1, 100);
    if (ImGui::Button("Generate")) {
      // The free capacity is counted at the moment of the click and handed over with the requested
      // count, so lights added since the window opened are included.
      generate_point_light_grid(gui_capabilities_.get_component_factory(), state.min_bounds, state.max_bounds,
                                state.intensity_range, state.radius, state.light_count,
                                point_light_capacity_left(*repository_));
      add_light_popup_ = 0;
    }
  }
  // ImGui wants End after every Begin, even when Begin returns false for a collapsed window, so
  // this stays outside the if.
  ImGui::End();
}

// Shares light_popup_ with the point light window but uses its own directional_ fields, so neither
// window changes the other's light values.
void Gui::draw_add_directional_light_window() {
  LightPopupState& state = light_popup_;
  if (ImGui::Begin("Add Directional Light", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::ColorEdit3("Color", &state.directional_color.x);
    ImGui::SliderFloat("Intensity", &state.directional_intensity, 0.0f, 100.0f, "%.3f", kClampedLog);
    ImGui::InputFloat3("Direction", &state.directional_direction.x, "%.3f");
    if (ImGui::Button("Add Light")) {
      gui_capabilities_.get_component_factory().create_directional_light(
          state.directional_color, state.directional_intensity, state.directional_direction);
      add_light_popup_ = 0;
    }
  }
  ImGui::End();
}

}  // namespace velmora::application
