#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "application/scene/component_factory.hpp"
#include "application/gui/gui.hpp"
#include "application/window/window.hpp"
#include "foundation/render_config.hpp"
#include "foundation/repository.hpp"
#include "support/imgui_harness.hpp"

namespace velmora::testing {

// The Gui with its state open to tests and no back ends: frames are built on
// the harness's bare context.
class TestGui : public application::Gui {
 public:
  void attach(application::Window* window, foundation::Repository* repository,
              const application::GuiCapabilities& capabilities) {
    window_ = window;
    repository_ = repository;
    gui_capabilities_ = capabilities;
  }
  application::FileDialog& file_dialog() { return *file_dialog_; }

  using Gui::build_frame;
  using Gui::draw_camera_editor;
  using Gui::draw_light_editor;
  using Gui::draw_material_editor;
  using Gui::draw_selected_node_details;
  using Gui::draw_transform_editor;
  using Gui::add_light_popup_;
  using Gui::editor_windows_;
  using Gui::gizmo_;
  using Gui::guizmo_mode_;
  using Gui::light_popup_;
  using Gui::selected_node_;
  using Gui::show_camera_editor_;
  using Gui::show_grid_;
  using Gui::show_guizmo_;
  using Gui::show_hdr_;
  using Gui::show_help_;
  using Gui::show_light_adaptation_;
  using Gui::show_light_editor_;
  using Gui::show_scene_graph_;
  using Gui::show_shading_;
  using Gui::show_sky_;
};

// A scene store with a root node and an "Editor Camera" 10 units in front of
// the origin looking down -z, editor mode on, the callbacks recorded, and a
// 1280 by 720 display. Frames build the whole GUI unless a test swaps `frame_`.
class GuiFrameTest : public ::testing::Test {
 protected:
  static constexpr float kWidth = 1280.0f;
  static constexpr float kHeight = 720.0f;

  GuiFrameTest();

  // A node with a transform, linked under `parent`, whose cached parent world
  // transform is the given one.
  foundation::Entity make_node(const std::string& name, glm::vec3 position, foundation::Entity parent = 0);
  foundation::TransformComponent& transform(foundation::Entity entity) {
    return foundation::Repository::get_component(repository_.transform_components, entity);
  }
  size_t light_count() const { return repository_.light_components.size(); }

  // From now on frames draw only `draw`, inside a window "Panel" filling the
  // display, and keep the text each frame rendered.
  void show_panel(std::function<void()> draw);
  // Runs `frames` frames and returns the text the last one rendered.
  std::string panel_text(int frames = 1);

  foundation::Repository repository_;
  application::ComponentFactory factory_{&repository_};
  application::Window window_;
  foundation::RenderConfig config_;
  foundation::Entity camera_ = foundation::no_entity;
  int exit_calls_ = 0;
  std::vector<std::filesystem::path> loaded_;
  TestGui gui_;
  std::string panel_log_;
  std::function<void()> frame_ = [this] { gui_.build_frame(); };
  ImGuiHarness harness_{[this] { frame_(); }, ImVec2(kWidth, kHeight)};
};

}  // namespace velmora::testing
