/*
 * Drives the editor over an animated glTF chain, one main-loop iteration per harness frame.
 * start() writes and loads the scene, attach_gui() then joins the GUI to the same repository and
 * camera system, and frame() runs the pose, the GUI and the systems in turn. These steps work on
 * one shared repository_, so their order decides which values each of them sees.
 */
#include "gui/main_loop_editor_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace velmora::testing {

using namespace foundation;

void expect_same_matrix(const glm::mat4& actual, const glm::dmat4& expected, double tolerance, const std::string& what,
                        int rows) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < rows; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << what << " [" << c << "][" << r << "]";
    }
  }
}

void MainLoopEditorFixture::start(AnimatedChain chain, const std::string& file_name) {
  ResourceFixture::SetUp();
  // A fatal assertion in the base SetUp() leaves only that function, so this one has to stop by
  // itself.
  if (HasFatalFailure()) return;
  chain_ = std::move(chain);
  chain_.write(folder_ / file_name);
  ::testing::internal::CaptureStdout();
  manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  initialised_ = true;
  manager_.set_pending_scene_path(folder_ / file_name);
  manager_.update(0.0f, input_, kWidth / kHeight);
  // The capture ends before the assertion, which may leave the function and would otherwise keep
  // stdout redirected.
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  repository_.free_camera_mode = true;
}

Entity MainLoopEditorFixture::node_named(const std::string& name) const {
  for (const auto& [entity, node] : repository_.node_components) {
    if (node.name == name) return entity;
  }
  return no_entity;
}

void MainLoopEditorFixture::attach_gui(Entity selected) {
  application::GuiCapabilities capabilities;
  capabilities.exit = [] {};
  capabilities.load_gltf = [](const std::filesystem::path&) {};
  capabilities.get_component_factory = [this]() -> application::ComponentFactory& {
    return manager_.component_factory();
  };
  capabilities.get_render_config = [this]() -> RenderConfig& { return config_; };
  capabilities.set_active_camera = [this](uint32_t entity) { manager_.camera_system().set_active_camera(entity); };
  capabilities.get_active_camera = [this] { return manager_.camera_system().active_camera(); };
  window_.width = static_cast<uint32_t>(kWidth);
  window_.height = static_cast<uint32_t>(kHeight);
  gui_.attach(&window_, &repository_, capabilities);
  gui_.show_help_ = false;
  gui_.selected_node_ = selected;
  gui_.guizmo_mode_ = 0;  // translate
}

void MainLoopEditorFixture::release() {
  // The manager works with the device and allocator that start() gave it, so its cleanup precedes
  // the base class's release.
  if (initialised_) manager_.cleanup();
  ResourceFixture::release();
}

void MainLoopEditorFixture::frame() {
  manager_.update_pose(kFrameTime, input_, kWidth / kHeight);
  after_pose();
  gui_.build_frame();
  manager_.update_systems(kFrameTime, input_, kWidth / kHeight);
  // Counted between the two hooks: in the first frame after_pose() sees 0 and after_systems() sees
  // 1.
  ++frames_;
  after_systems();
}

void MainLoopEditorFixture::press_at(ImVec2 at) {
  ImGui::GetIO().MousePos = at;
  harness_.press();
}

void MainLoopEditorFixture::move_up(ImVec2 from, float pixels) {
  // Screen y grows downwards, so up subtracts: 40 pixels from y = 300 visits 290, 280, 270 and
  // 260.
  for (int i = 1; i <= 4; ++i) harness_.move_mouse(ImVec2(from.x, from.y - pixels * i / 4.0f));
}

}  // namespace velmora::testing
