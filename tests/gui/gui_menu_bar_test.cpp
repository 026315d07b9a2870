/*
 * Drives the editor through simulated clicks on its main menu bar and checks which flags, modes
 * and windows the items change. The tests that use the menus run one frame first, then hand a path
 * of labels to choose, which clicks the bar, hovers through the submenus and clicks the last
 * label, giving up at the first item it can't reach. Show and hide items share one parameterized
 * body, fed by a table of paths and flag pointers. The last two tests use no menu: they check what
 * the first frames do with the scene graph and help windows.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

// Opens the menu path from the main menu bar and clicks its last item: the
// first label is on the bar, the middle ones are submenus.
bool choose(ImGuiHarness& harness, const std::vector<const char*>& path) {
  // The path needs at least two labels: front() requires one, and with just one the unsigned
  // path.size() - 2 below would wrap around.
  if (!harness.click_item("##MainMenuBar", {"##menubar", path.front()})) return false;
  // ImGui names menu windows by depth, so label i lies in ##Menu_0 followed by i - 1. For Edit,
  // Guizmo Mode, Scale the loop hovers Guizmo Mode in ##Menu_00, and Scale is then clicked in
  // ##Menu_01.
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    const std::string menu = "##Menu_0" + std::to_string(i - 1);
    if (!harness.hover_item(menu.c_str(), {path[i]})) return false;
  }
  const std::string last_menu = "##Menu_0" + std::to_string(path.size() - 2);
  return harness.click_item(last_menu.c_str(), {path.back()});
}

struct ToggleCase {
  std::vector<const char*> path;
  // A pointer to member, so that one test body can read a different bool of gui_ for each case.
  bool TestGui::*flag;
  bool initially;
};

class MenuToggleTest : public GuiFrameTest, public ::testing::WithParamInterface<ToggleCase> {};

// The second click must undo the first, so an item that merely sets its flag to a fixed value
// fails one of the two checks.
TEST_P(MenuToggleTest, ItemFlipsItsFlagBothWays) {
  const ToggleCase& c = GetParam();
  harness_.run_frame();
  EXPECT_EQ(gui_.*c.flag, c.initially);
  ASSERT_TRUE(choose(harness_, c.path));
  EXPECT_EQ(gui_.*c.flag, !c.initially);
  ASSERT_TRUE(choose(harness_, c.path));
  EXPECT_EQ(gui_.*c.flag, c.initially);
}

INSTANTIATE_TEST_SUITE_P(
    Items, MenuToggleTest,
    ::testing::Values(ToggleCase{{"Edit", "Light Editor"}, &TestGui::show_light_editor_, false},
                      ToggleCase{{"Edit", "Camera Editor"}, &TestGui::show_camera_editor_, false},
                      ToggleCase{{"Window", "Scene Graph"}, &TestGui::show_scene_graph_, true},
                      ToggleCase{{"Window", "Guizmo"}, &TestGui::show_guizmo_, true},
                      ToggleCase{{"Window", "Settings", "Shading"}, &TestGui::show_shading_, false},
                      ToggleCase{{"Window", "Settings", "HDR & Tonemapping"}, &TestGui::show_hdr_, false},
                      ToggleCase{{"Window", "Settings", "Light Adaptation"}, &TestGui::show_light_adaptation_, false},
                      ToggleCase{{"Window", "Settings", "Sky & Atmosphere"}, &TestGui::show_sky_, false},
                      ToggleCase{{"Window", "Settings", "Grid"}, &TestGui::show_grid_, false}));

// Translate comes last, when the mode stands at 1, so finding 0 shows that the click wrote it.
TEST_F(GuiFrameTest, GuizmoModeItemsChooseTheOperation) {
  harness_.run_frame();
  ASSERT_TRUE(choose(harness_, {"Edit", "Guizmo Mode", "Scale"}));
  EXPECT_EQ(gui_.guizmo_mode_, 2);
  ASSERT_TRUE(choose(harness_, {"Edit", "Guizmo Mode", "Rotate"}));
  EXPECT_EQ(gui_.guizmo_mode_, 1);
  ASSERT_TRUE(choose(harness_, {"Edit", "Guizmo Mode", "Translate"}));
  EXPECT_EQ(gui_.guizmo_mode_, 0);
}

TEST_F(GuiFrameTest, AddLightItemsOpenTheirWindowsAndTheOthersDoNothing) {
  harness_.run_frame();
  ASSERT_TRUE(choose(harness_, {"Edit", "Add Light Source", "Directional Light"}));
  EXPECT_EQ(gui_.add_light_popup_, 1);
  EXPECT_TRUE(harness_.window_exists("Add Directional Light"));
  ASSERT_TRUE(choose(harness_, {"Edit", "Add Light Source", "Point Light"}));
  EXPECT_EQ(gui_.add_light_popup_, 2);
  EXPECT_TRUE(harness_.window_exists("Add Point Light"));
  // One value holds the open popup, so choosing the point light has replaced the directional
  // light's window.
  EXPECT_FALSE(harness_.window_exists("Add Directional Light"));

  // Counted before three items that must leave both the popup, still 2, and the number of nodes
  // unchanged.
  const size_t entities = repository_.node_components.size();
  ASSERT_TRUE(choose(harness_, {"Edit", "Add Light Source", "Spot Light"}));
  ASSERT_TRUE(choose(harness_, {"Edit", "Add Camera", "Free Fly Camera"}));
  ASSERT_TRUE(choose(harness_, {"Edit", "Add Camera", "Orbit Camera"}));
  EXPECT_EQ(gui_.add_light_popup_, 2);
  EXPECT_EQ(repository_.node_components.size(), entities);
}

TEST_F(GuiFrameTest, ExitCallsTheExitCallbackOnce) {
  harness_.run_frame();
  ASSERT_TRUE(choose(harness_, {"File", "Exit"}));
  EXPECT_EQ(exit_calls_, 1);
}

TEST_F(GuiFrameTest, HelpWindowClosesWithItsButtonAndShowControlsBringsItBack) {
  harness_.run_frame();
  EXPECT_TRUE(harness_.window_exists("Help - Controls"));
  // #CLOSE is the name from which ImGui makes the ID of a window's close button.
  ASSERT_TRUE(harness_.click_item("Help - Controls", {"#CLOSE"}));
  EXPECT_FALSE(gui_.show_help_);
  EXPECT_FALSE(harness_.window_exists("Help - Controls"));
  ASSERT_TRUE(choose(harness_, {"Help", "Show Controls"}));
  EXPECT_TRUE(gui_.show_help_);
  ASSERT_TRUE(choose(harness_, {"Help", "Show Controls"}));
  EXPECT_TRUE(gui_.show_help_);  // shows, never hides
}

// Node 0 gets selected while the scene graph window is drawn; with that window hidden, the next
// test finds the selection still unset.
TEST_F(GuiFrameTest, SceneGraphWindowIsPinnedRightOfTheMenuBarAndSelectsTheRoot) {
  EXPECT_EQ(gui_.selected_node_, foundation::no_entity);
  harness_.run_frame();
  EXPECT_EQ(gui_.selected_node_, 0u);
  ImGuiWindow* window = ImGui::FindWindowByName("Scene Graph");
  ASSERT_NE(window, nullptr);
  // The window touches the right edge, and the 18 it starts below the top is taken off its height,
  // so it ends at the bottom edge.
  EXPECT_FLOAT_EQ(window->Pos.x, kWidth - 300.0f);
  EXPECT_FLOAT_EQ(window->Pos.y, 18.0f);
  EXPECT_FLOAT_EQ(window->Size.x, 300.0f);
  EXPECT_FLOAT_EQ(window->Size.y, kHeight - 18.0f);
}

TEST_F(GuiFrameTest, HiddenWindowsAreNotBegun) {
  gui_.show_scene_graph_ = false;
  gui_.show_help_ = false;
  harness_.run_frames(2);
  EXPECT_FALSE(harness_.window_exists("Scene Graph"));
  EXPECT_FALSE(harness_.window_exists("Help - Controls"));
  EXPECT_EQ(gui_.selected_node_, foundation::no_entity);
}

}  // namespace
}  // namespace velmora::testing
