#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

// Outside editor mode the GUI frame is built but not shown: scripted input
// that would edit in editor mode must change nothing.
class EditorModeOffTest : public GuiFrameTest {
 protected:
  EditorModeOffTest() {
    gui_.show_help_ = false;
    node_ = make_node("box", glm::vec3(0.0f));
    gui_.selected_node_ = node_;
  }
  ImVec2 offset(float dx, float dy) const { return ImVec2(kWidth * 0.5f + dx, kHeight * 0.5f + dy); }

  Entity node_;
};

TEST_F(EditorModeOffTest, AGizmoDragMovesNothingUntilEditorModeIsBack) {
  repository_.free_camera_mode = false;
  harness_.drag(offset(40.0f, 0.0f), offset(90.0f, 0.0f));
  EXPECT_EQ(transform(node_).position, glm::vec3(0.0f));
  EXPECT_FALSE(transform(node_).is_dirty);
  EXPECT_FALSE(ImGui::GetIO().WantCaptureMouse);  // the mouse is the camera's in play mode

  // The same drag in editor mode moves the node: the handle was there.
  repository_.free_camera_mode = true;
  harness_.drag(offset(40.0f, 0.0f), offset(90.0f, 0.0f));
  EXPECT_GT(transform(node_).position.x, 0.1f);
}

TEST_F(EditorModeOffTest, ADragStartedInEditorModeStopsWhenItEnds) {
  harness_.move_mouse(offset(40.0f, 0.0f));
  harness_.press();
  harness_.move_mouse(offset(60.0f, 0.0f));
  const glm::vec3 moved = transform(node_).position;
  EXPECT_GT(moved.x, 0.01f);
  repository_.free_camera_mode = false;  // F3 while dragging, button still held
  harness_.move_mouse(offset(120.0f, 0.0f));
  harness_.release();
  EXPECT_EQ(transform(node_).position, moved);
}

TEST_F(EditorModeOffTest, NoMenuOpensAndNoItemFires) {
  const auto file = harness_.find_item("##MainMenuBar", {"##menubar", "File"});
  ASSERT_TRUE(file);
  repository_.free_camera_mode = false;
  harness_.click(*file);
  EXPECT_FALSE(harness_.window_exists("##Menu_00"));

  // A menu left open when editor mode ends: clicking its item does nothing.
  repository_.free_camera_mode = true;
  harness_.click(*file);
  ASSERT_TRUE(harness_.window_exists("##Menu_00"));
  const auto exit = harness_.find_item("##Menu_00", {"Exit"});
  ASSERT_TRUE(exit);
  repository_.free_camera_mode = false;
  harness_.click(*exit);
  EXPECT_EQ(exit_calls_, 0);
}

TEST_F(EditorModeOffTest, ClicksOnTheSceneGraphChangeNeitherVisibilityNorSelection) {
  harness_.run_frames(2);
  const auto root_visible = harness_.find_id("Scene Graph", [](ImGuiID window_id) {
    const int root = 0;
    return ImHashStr("##visible", 0, ImHashData(&root, sizeof(root), window_id));
  });
  ASSERT_TRUE(root_visible);
  repository_.free_camera_mode = false;
  harness_.click(*root_visible);
  EXPECT_TRUE(Repository::get_component(repository_.node_components, 0).visible);
  EXPECT_EQ(gui_.selected_node_, node_);

  repository_.free_camera_mode = true;  // the same click in editor mode
  harness_.click(*root_visible);
  EXPECT_FALSE(Repository::get_component(repository_.node_components, 0).visible);
  EXPECT_EQ(gui_.selected_node_, 0u);
}

}  // namespace
}  // namespace velmora::testing
