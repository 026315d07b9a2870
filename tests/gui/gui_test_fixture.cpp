/*
 * Sets up a small scene with a root and a camera, and connects the GUI to it through callbacks
 * that end in the fixture's own members. Tests add nodes with make_node, or install a single panel
 * with show_panel and then read its rendered text through panel_text, which needs that panel to be
 * installed first.
 */
#include "gui/gui_test_fixture.hpp"

#include <imgui_internal.h>

#include <glm/gtc/matrix_transform.hpp>

namespace velmora::testing {

using namespace foundation;

GuiFrameTest::GuiFrameTest() {
  ::testing::internal::CaptureStdout();
  const Entity root = factory_.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
  TransformComponent& root_transform = transform(root);
  root_transform.parent_rotation = glm::identity<glm::quat>();
  root_transform.parent_scale = 1.0f;
  // Gives the root a box of 8 by 4 by 12 units centred on the origin.
  AABB& bounds = Repository::get_component(repository_.node_components, root).bounds;
  bounds.min = glm::vec3(-4, -2, -6);
  bounds.max = glm::vec3(4, 2, 6);

  camera_ = factory_.create_entity("Editor Camera", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
  factory_.add_camera_component(glm::vec3(0, 0, 10), glm::identity<glm::quat>(), camera_, PerspectiveProjection{});
  CameraComponent& camera = Repository::get_component(repository_.camera_components, camera_);
  // Written directly, using the same eye position as the component above, so view and position
  // agree from the first frame.
  camera.view_matrix = glm::lookAt(glm::vec3(0, 0, 10), glm::vec3(0.0f), glm::vec3(0, 1, 0));
  camera.projection_matrix = glm::perspective(glm::radians(70.0f), kWidth / kHeight, 0.1f, 1000.0f);
  camera.projection_matrix[1][1] *= -1.0f;  // as the camera system stores it
  ::testing::internal::GetCapturedStdout();

  repository_.free_camera_mode = true;  // editor mode: the GUI is shown and takes input
  window_.width = static_cast<uint32_t>(kWidth);
  window_.height = static_cast<uint32_t>(kHeight);
  application::GuiCapabilities capabilities;
  // The callbacks capture `this` and record requests instead of carrying them out: exits are
  // counted and glTF paths are collected without loading a file.
  capabilities.exit = [this] { ++exit_calls_; };
  capabilities.load_gltf = [this](const std::filesystem::path& path) { loaded_.push_back(path); };
  capabilities.get_component_factory = [this]() -> application::ComponentFactory& { return factory_; };
  capabilities.get_render_config = [this]() -> RenderConfig& { return config_; };
  capabilities.set_active_camera = [this](uint32_t entity) { camera_ = entity; };
  capabilities.get_active_camera = [this] { return camera_; };
  gui_.attach(&window_, &repository_, capabilities);
}

Entity GuiFrameTest::make_node(const std::string& name, glm::vec3 position, Entity parent) {
  ::testing::internal::CaptureStdout();
  const Entity entity = factory_.create_entity(name, position, glm::identity<glm::quat>(), 1.0f).first;
  factory_.link_entity_to_parent(entity, parent);
  ::testing::internal::GetCapturedStdout();
  TransformComponent& t = transform(entity);
  t.parent_rotation = glm::identity<glm::quat>();
  t.parent_scale = 1.0f;
  // Cleared after linking, so the node starts out clean and a later change can be seen in the
  // flag.
  t.is_dirty = false;
  return entity;
}

// Only stores the frame function. `draw` runs once in each later frame, so it must be repeatable
// and whatever it refers to must still exist then.
void GuiFrameTest::show_panel(std::function<void()> draw) {
  frame_ = [this, draw = std::move(draw)] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Panel");
    // As narrow as the scene graph's panels: a colour picker is as tall as it is wide.
    ImGui::PushItemWidth(200.0f);
    // ImGui logs every piece of text it renders while logging is on.
    ImGui::LogToBuffer();
    draw();
    // Copied before LogFinish, which empties the buffer. Each frame replaces the previous text.
    panel_log_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::PopItemWidth();
    ImGui::End();
    ImGui::Render();
  };
}

// Returns the text of the last frame run, not of all `frames` together.
std::string GuiFrameTest::panel_text(int frames) {
  harness_.run_frames(frames);
  return panel_log_;
}

}  // namespace velmora::testing
