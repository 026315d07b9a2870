// Gui: the editor's windows, menu, gizmo and dialogs.
#pragma once

#include <volk.h>

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <variant>

#include "application/gui/gui_capabilities.hpp"
#include "foundation/camera_component.hpp"
#include "foundation/entity.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::foundation {
class IGpu;
struct Repository;
}  // namespace velmora::foundation

namespace velmora::application {

class Window;
class TransformGizmo;
class FileDialog;

using CameraController = decltype(foundation::CameraComponent::controller);

// Fields of the two add-light windows. They keep what was entered between
// openings for as long as the Gui lives (the whole run).
struct LightPopupState {
  glm::vec3 point_color{1.0f, 1.0f, 1.0f};
  float point_intensity = 1.0f;
  float point_range = 5.0f;
  glm::vec3 point_position{0.0f, 0.0f, 0.0f};
  // Taken from the root node's bounds the first time "Add Point Light" is drawn.
  bool bounds_initialized = false;
  glm::vec3 min_bounds{0.0f};
  glm::vec3 max_bounds{0.0f};
  glm::vec2 intensity_range{1.0f, 1.0f};
  float radius = 5.0f;
  int32_t light_count = 10;
  glm::vec3 directional_color{1.0f, 1.0f, 1.0f};
  float directional_intensity = 1.0f;
  glm::vec3 directional_direction{0.0f, -1.0f, 0.0f};
};

// Selections of the lights, cameras and shading windows, kept for the whole run.
struct EditorWindowState {
  int32_t selected_light_type = 0;
  int32_t selected_light_index = 0;
  int32_t selected_camera_index = 0;
  bool freeze_culling = false;
};

// The editor overlay: owns the ImGui context and its SDL2 and Vulkan back ends
// and builds the whole GUI frame once per main-loop iteration. It changes the
// scene only through the scene store and the GuiCapabilities callbacks.
class Gui : foundation::NonCopyable<Gui> {
 public:
  // Default state only: no ImGui, SDL or Vulkan call.
  Gui();
  ~Gui();

  // Creates the descriptor pool, the ImGui context, both back ends and uploads
  // the fonts. Called once, after the render engine exists.
  void init(foundation::IGpu* gpu, Window* window, VkFormat format, foundation::Repository* repository,
            const GuiCapabilities& gui_capabilities);
  // Starts the back ends' frames and builds one GUI frame, ending with ImGui::Render.
  void draw();
  // Shuts down the back ends and the context (which saves "imgui.ini"), then
  // destroys what init created. Called once, after the device is idle.
  void cleanup();

 protected:
  // Everything of `draw` from ImGui::NewFrame to ImGui::Render, without the
  // back ends: the editor's widgets can run on a bare ImGui context. Outside
  // editor mode the frame is built but never shown, so it gets no input.
  void build_frame();

  void draw_gizmo();
  void draw_menu_bar();
  void open_file_dialog();
  void draw_file_dialog();
  void draw_add_point_light_window();
  void draw_add_directional_light_window();
  void draw_scene_graph_window();
  void draw_help_window();

  // Scene graph and node panels (gui_scene_graph.cpp), light and camera
  // panels (gui_component_panels.cpp).
  void draw_scene_node(foundation::Entity entity);
  void draw_selected_node_details();
  void draw_transform_editor(foundation::NodeComponent& node, foundation::TransformComponent& transform);
  void draw_material_editor(foundation::MeshComponent& mesh);
  void draw_light_editor(foundation::LightComponent& light, foundation::TransformComponent& transform);
  void draw_camera_editor(foundation::CameraComponent& camera);
  void draw_camera_controller_editor(CameraController& controller);

  // Lights and cameras windows (gui_editor_windows.cpp), render-settings
  // windows (gui_settings_windows.cpp).
  void draw_lights_window();
  void draw_cameras_window();
  void draw_light_adaptation_window();
  void draw_sky_window();
  void draw_grid_window();
  void draw_shading_window();
  void draw_hdr_window();

  foundation::IGpu* gpu_ = nullptr;
  Window* window_ = nullptr;
  foundation::Repository* repository_ = nullptr;
  GuiCapabilities gui_capabilities_;
  VkDescriptorPool imguiPool_ = VK_NULL_HANDLE;
  int32_t guizmo_mode_ = 0;      // 0 translate, 1 rotate, 2 scale
  int32_t add_light_popup_ = 0;  // 0 none, 1 directional, 2 point
  foundation::Entity selected_node_ = foundation::no_entity;
  bool show_scene_graph_ = true;
  bool show_light_adaptation_ = false;
  bool show_sky_ = false;
  bool show_grid_ = false;
  bool show_shading_ = false;
  bool show_hdr_ = false;
  bool show_guizmo_ = true;
  bool show_light_editor_ = false;
  bool show_camera_editor_ = false;
  bool show_help_ = true;

  // The ImGui 1.86 Vulkan back end builds its pipeline against a render pass:
  // one subpass over a swapchain-format colour attachment, loaded and stored.
  VkRenderPass imgui_render_pass_ = VK_NULL_HANDLE;
  LightPopupState light_popup_;
  EditorWindowState editor_windows_;
  std::unique_ptr<TransformGizmo> gizmo_;
  std::unique_ptr<FileDialog> file_dialog_;
};

}  // namespace velmora::application
