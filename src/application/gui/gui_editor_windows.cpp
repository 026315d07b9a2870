// The "Lights" and "Cameras" windows: pick one light or camera and edit it.
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "application/gui/editor_widgets.hpp"
#include "application/gui/gui.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

using foundation::Repository;

namespace {

// The index brought back into a list of `count` entries (count > 0), which
// may have shrunk or changed since it was chosen.
int32_t clamp_selection(int32_t index, size_t count) {
  return std::clamp(index, 0, static_cast<int32_t>(count) - 1);
}

}  // namespace

void Gui::draw_lights_window() {
  EditorWindowState& state = editor_windows_;
  if (ImGui::Begin("Lights", nullptr, 0)) {
    static constexpr const char* kLightTypes[] = {"Directional Light", "Point Light", "Spot Light"};
    ImGui::Combo("Select Type", &state.selected_light_type, kLightTypes, IM_ARRAYSIZE(kLightTypes));

    auto lights = Repository::list_components(repository_->light_components);
    std::erase_if(lights, [&](const auto& entry) {
      return static_cast<int32_t>(entry.second.get().type) != state.selected_light_type;
    });
    if (!lights.empty()) {
      // Kept across type changes; only ever an entry of the list reaches the editor.
      state.selected_light_index = clamp_selection(state.selected_light_index, lights.size());
      ImGui::SliderInt("Select Light", &state.selected_light_index, 0, static_cast<int>(lights.size()) - 1, "%d",
                       kClamped);
      state.selected_light_index = clamp_selection(state.selected_light_index, lights.size());
      const auto& [entity, light] = lights[static_cast<size_t>(state.selected_light_index)];
      // Every light entity has a transform; a missing one is a broken scene store and throws.
      foundation::TransformComponent& transform =
          Repository::find_component(repository_->transform_components, entity).value().get();
      draw_light_editor(light.get(), transform);
    }
  }
  ImGui::End();
}

void Gui::draw_cameras_window() {
  EditorWindowState& state = editor_windows_;
  if (ImGui::Begin("Cameras", nullptr, 0)) {
    const auto cameras = Repository::list_components(repository_->camera_components);
    if (!cameras.empty()) {
      state.selected_camera_index = clamp_selection(state.selected_camera_index, cameras.size());
      ImGui::SliderInt("Select Camera", &state.selected_camera_index, 0, static_cast<int>(cameras.size()) - 1, "%d",
                       kClamped);
      state.selected_camera_index = clamp_selection(state.selected_camera_index, cameras.size());
      const auto& [entity, camera] = cameras[static_cast<size_t>(state.selected_camera_index)];
      draw_camera_editor(camera.get());
      ImGui::Separator();
      if (ImGui::Button("Set as Active Camera")) gui_capabilities_.set_active_camera(entity);
    }
  }
  ImGui::End();
}

}  // namespace velmora::application
