// The main menu bar and the glTF import dialog it opens.
#include <fmt/core.h>
#include <imgui.h>

#include <filesystem>

#include "application/gui/file_dialog.hpp"
#include "application/gui/gui.hpp"

namespace velmora::application {

namespace {

// The dialog is opened and displayed under this one key; both calls must use the same value, or
// the opened dialog would not be the one displayed.
constexpr const char* kGltfDialogKey = "ChooseGLTF";

}  // namespace

// The menus mostly just set members that other drawing code reads. The add-light windows are drawn
// after the bar has ended, so a choice made here shows its window in the same frame.
void Gui::draw_menu_bar() {
  // Unlike Begin and End for windows, the End calls for the bar and its menus belong inside the
  // if: they may run only when the matching Begin returned true.
  if (ImGui::BeginMainMenuBar()) {
    if (ImGui::BeginMenu("File")) {
      if (ImGui::BeginMenu("Import")) {
        if (ImGui::MenuItem("GLTF")) open_file_dialog();
        ImGui::EndMenu();
      }
      ImGui::Separator();
      if (ImGui::MenuItem("Exit")) gui_capabilities_.exit();
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
      // Given a bool pointer, the item toggles the flag on a click and shows a check mark while it
      // is set.
      ImGui::MenuItem("Light Editor", nullptr, &show_light_editor_);
      ImGui::MenuItem("Camera Editor", nullptr, &show_camera_editor_);
      if (ImGui::BeginMenu("Guizmo Mode")) {
        // These numbers are the ones draw_gizmo and operation_for switch on: 0 moves, 1 rotates, 2
        // scales. Change them together.
        if (ImGui::MenuItem("Translate")) guizmo_mode_ = 0;
        if (ImGui::MenuItem("Rotate")) guizmo_mode_ = 1;
        if (ImGui::MenuItem("Scale")) guizmo_mode_ = 2;
        ImGui::EndMenu();
      }
      if (ImGui::BeginMenu("Add Camera")) {
        ImGui::MenuItem("Free Fly Camera");
        ImGui::MenuItem("Orbit Camera");
        ImGui::EndMenu();
      }
      if (ImGui::BeginMenu("Add Light Source")) {
        // One integer holds the choice, 2 for point, 1 for directional and 0 for none, so picking
        // one kind replaces the other's window.
        if (ImGui::MenuItem("Point Light")) add_light_popup_ = 2;
        if (ImGui::MenuItem("Directional Light")) add_light_popup_ = 1;
        ImGui::MenuItem("Spot Light");
        ImGui::EndMenu();
      }
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Window")) {
      ImGui::MenuItem("Scene Graph", nullptr, &show_scene_graph_);
      ImGui::MenuItem("Guizmo", nullptr, &show_guizmo_);
      if (ImGui::BeginMenu("Settings")) {
        ImGui::MenuItem("Shading", nullptr, &show_shading_);
        ImGui::MenuItem("HDR & Tonemapping", nullptr, &show_hdr_);
        ImGui::MenuItem("Light Adaptation", nullptr, &show_light_adaptation_);
        ImGui::MenuItem("Sky & Atmosphere", nullptr, &show_sky_);
        ImGui::MenuItem("Grid", nullptr, &show_grid_);
        ImGui::EndMenu();
      }
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
      if (ImGui::MenuItem("Show Controls")) show_help_ = true;
      ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
  }

  if (add_light_popup_ == 2) {
    draw_add_point_light_window();
  } else if (add_light_popup_ == 1) {
    draw_add_directional_light_window();
  }
}

void Gui::open_file_dialog() {
  // The start folder is relative, so it depends on the directory the program is run from.
  file_dialog_->open(kGltfDialogKey, "Choose File", ".glb,.gltf", FileDialogConfig{"../../assets"});
}

void Gui::draw_file_dialog() {
  if (!file_dialog_->display(kGltfDialogKey, ImGuiWindowFlags_NoCollapse, ImVec2(0.0f, 0.0f), ImVec2(0.0f, 0.0f))) {
    return;
  }
  // Cancelling skips the import but still reaches close below. The path is read before the dialog
  // is closed.
  if (file_dialog_->is_ok()) {
    const std::filesystem::path path = file_dialog_->file_path_name();
    fmt::print("Importing File: {}\n", path.string());
    gui_capabilities_.load_gltf(path);
  }
  file_dialog_->close();
}

}  // namespace velmora::application
