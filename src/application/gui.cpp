/*
 * Sets up the editor interface's state and draws nothing: the constructor creates the gizmo and
 * the file dialog, init stores the pointers and capabilities it is given, and the drawing and
 * cleanup methods have empty bodies.
 */
#include "application/gui.hpp"

#include "application/file_dialog.hpp"
#include "application/transform_gizmo.hpp"

namespace velmora::application {

Gui::Gui() : gizmo_(std::make_unique<TransformGizmo>()), file_dialog_(std::make_unique<FileDialog>()) {}

// Destroying a unique_ptr needs its complete type, which the includes above supply.
Gui::~Gui() = default;

void Gui::init(foundation::IGpu* gpu, Window* window, VkFormat /*format*/, foundation::Repository* repository,
               const GuiCapabilities& gui_capabilities) {
  gpu_ = gpu;
  window_ = window;
  repository_ = repository;
  gui_capabilities_ = gui_capabilities;
}

void Gui::draw() {}

void Gui::cleanup() {}

void Gui::build_frame() {}
void Gui::draw_gizmo() {}
void Gui::draw_menu_bar() {}
void Gui::open_file_dialog() {}
void Gui::draw_file_dialog() {}
void Gui::draw_add_point_light_window() {}
void Gui::draw_add_directional_light_window() {}
void Gui::draw_scene_graph_window() {}
void Gui::draw_help_window() {}

}  // namespace velmora::application
