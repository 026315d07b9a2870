#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "application/gui/transform_gizmo.hpp"
#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

// The camera looks at the origin from 10 units: one pixel on the screen is
// this many world units at the origin's depth.
float units_per_pixel(float height) {
  return 2.0f * 10.0f * std::tan(glm::radians(35.0f)) / height;
}

class GizmoTest : public GuiFrameTest {
 protected:
  GizmoTest() {
    gui_.show_help_ = false;
    node_ = make_node("box", glm::vec3(0.0f));
    gui_.selected_node_ = node_;
  }
  ImVec2 center() const { return ImVec2(kWidth * 0.5f, kHeight * 0.5f); }
  ImVec2 offset(float dx, float dy) const { return ImVec2(kWidth * 0.5f + dx, kHeight * 0.5f + dy); }

  Entity node_;
};

TEST_F(GizmoTest, TranslateDragAlongXMovesOnlyX) {
  harness_.drag(offset(40.0f, 0.0f), offset(90.0f, 0.0f));
  const TransformComponent& t = transform(node_);
  EXPECT_NEAR(t.position.x, 50.0f * units_per_pixel(kHeight), 0.01f);
  EXPECT_NEAR(t.position.y, 0.0f, 1e-4f);
  EXPECT_NEAR(t.position.z, 0.0f, 1e-4f);
  EXPECT_TRUE(t.is_dirty);
}

TEST_F(GizmoTest, TranslateDragAlongYFollowsTheMouseUp) {
  harness_.drag(offset(0.0f, -40.0f), offset(0.0f, -70.0f));
  EXPECT_NEAR(transform(node_).position.y, 30.0f * units_per_pixel(kHeight), 0.01f);
  EXPECT_NEAR(transform(node_).position.x, 0.0f, 1e-4f);
}

TEST_F(GizmoTest, TranslateUnderAParentStoresTheMatchingLocalPosition) {
  TransformComponent& t = transform(node_);
  t.parent_position = glm::vec3(1.0f, 0.0f, 0.0f);
  t.parent_rotation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
  t.parent_scale = 2.0f;
  t.position = glm::vec3(0.0f, 0.5f, 0.0f);  // world (1 - 2 * 0.5, 0, 0) = the origin
  // The node's own x axis turns with the parent onto world y.
  harness_.drag(offset(0.0f, -40.0f), offset(0.0f, -90.0f));
  const glm::vec3 world_moved(0.0f, 50.0f * units_per_pixel(kHeight), 0.0f);
  const glm::mat4 parent = glm::translate(glm::mat4(1.0f), t.parent_position) * glm::mat4_cast(t.parent_rotation) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  const glm::vec3 expected = glm::vec3(glm::inverse(parent) * glm::vec4(world_moved, 1.0f));
  EXPECT_NEAR(t.position.x, expected.x, 0.01f);
  EXPECT_NEAR(t.position.y, expected.y, 0.01f);
  EXPECT_NEAR(t.position.z, expected.z, 1e-4f);
  // The world position is where the drag put it.
  const glm::vec3 world = glm::vec3(parent * glm::vec4(t.position, 1.0f));
  EXPECT_NEAR(world.y, world_moved.y, 0.01f);
  EXPECT_NEAR(world.x, 0.0f, 1e-3f);
}

TEST_F(GizmoTest, TranslateUnderAParentOfScaleZeroLeavesThePositionAlone) {
  TransformComponent& t = transform(node_);
  t.parent_scale = 0.0f;  // the node sits at the parent's position whatever its own
  t.position = glm::vec3(0.25f, 0.5f, 0.75f);
  t.is_dirty = false;
  harness_.drag(offset(40.0f, 0.0f), offset(90.0f, 0.0f));
  EXPECT_EQ(t.position, glm::vec3(0.25f, 0.5f, 0.75f));
  EXPECT_FALSE(t.is_dirty);
}

TEST_F(GizmoTest, ScaleDragOnOneAxisSetsTheUniformScaleToThatAxisFactor) {
  struct Case {
    const char* name;
    float parent_scale;
    float from, to;  // pixels right of the centre along the x handle
    float world_scale;
  };
  const Case cases[] = {
      {"outwards", 1.0f, 40.0f, 80.0f, 2.0f},
      {"inwards", 1.0f, 80.0f, 40.0f, 0.5f},
      {"inwards under a scaled parent", 2.0f, 80.0f, 20.0f, 0.5f},  // world 2 to 0.5: local 0.25
  };
  gui_.guizmo_mode_ = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformComponent& t = transform(node_);
    t.scale = 1.0f;
    t.parent_scale = c.parent_scale;
    t.is_dirty = false;
    harness_.drag(offset(c.from, 0.0f), offset(c.to, 0.0f));
    EXPECT_NEAR(t.scale * c.parent_scale, c.world_scale, 0.02f);
    EXPECT_TRUE(t.is_dirty);
  }
}

TEST_F(GizmoTest, ScaleCannotCollapseToZero) {
  gui_.guizmo_mode_ = 2;
  harness_.drag(offset(40.0f, 0.0f), offset(-40.0f, 0.0f));
  EXPECT_GT(transform(node_).scale, 0.0f);
  EXPECT_LT(transform(node_).scale, 0.01f);
}

TEST_F(GizmoTest, RotateUnderATurnedParentTurnsAboutTheWorldAxisOfTheRing) {
  gui_.guizmo_mode_ = 1;
  TransformComponent& t = transform(node_);
  const glm::quat parent = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0));
  t.parent_rotation = parent;
  // The node's own y axis lies along world -z: its ring faces the camera, a
  // circle around the centre; its z axis points up.
  const float r = 0.12f * kHeight * std::sqrt(0.5f);
  harness_.drag(offset(r, -r), offset(-r, -r), 8);
  const glm::quat world = glm::normalize(t.parent_rotation * t.rotation);
  // A quarter turn counter-clockwise on screen, about world z (towards the
  // camera): world x goes onto world y, and the ring's own axis stays put.
  const glm::vec3 x_axis = world * glm::vec3(1, 0, 0);
  const glm::vec3 y_axis = world * glm::vec3(0, 1, 0);
  EXPECT_NEAR(glm::length(x_axis - glm::vec3(0, 1, 0)), 0.0f, 0.03f);
  EXPECT_NEAR(glm::length(y_axis - glm::vec3(0, 0, -1)), 0.0f, 0.03f);
  EXPECT_TRUE(t.is_dirty);
  // The parent is the parent's: only the local rotation changed.
  EXPECT_EQ(t.parent_rotation, parent);
}

TEST_F(GizmoTest, RotateDragOnTheZRingTurnsAboutZ) {
  gui_.guizmo_mode_ = 1;
  // The z ring faces the camera: a circle of the handle's radius around the
  // centre. Grab it at 45 degrees, away from the edge-on x and y rings.
  const float r = 0.12f * kHeight * std::sqrt(0.5f);
  harness_.drag(offset(r, -r), offset(-r, -r), 8);
  const glm::quat q = transform(node_).rotation;
  const glm::vec3 x_axis = q * glm::vec3(1, 0, 0);
  // A quarter turn counter-clockwise on screen takes x onto y.
  EXPECT_NEAR(x_axis.x, 0.0f, 0.02f);
  EXPECT_NEAR(x_axis.y, 1.0f, 0.02f);
  EXPECT_NEAR(x_axis.z, 0.0f, 0.02f);
}

TEST_F(GizmoTest, NothingMovesWithoutADragOrWithoutASelection) {
  harness_.move_mouse(offset(40.0f, 0.0f));
  harness_.move_mouse(offset(90.0f, 0.0f));
  EXPECT_EQ(transform(node_).position, glm::vec3(0.0f));
  EXPECT_FALSE(transform(node_).is_dirty);

  gui_.selected_node_ = 12345;  // no such node
  harness_.drag(offset(40.0f, 0.0f), offset(90.0f, 0.0f));
  EXPECT_EQ(transform(node_).position, glm::vec3(0.0f));
}

TEST_F(GizmoTest, APressOverAWindowDoesNotGrabTheHandle) {
  gui_.show_help_ = true;
  harness_.run_frames(3);
  ImGuiWindow* help = ImGui::FindWindowByName("Help - Controls");
  ASSERT_NE(help, nullptr);
  // Put the node's x handle under the help window.
  const ImVec2 inside(help->Pos.x + help->Size.x * 0.5f, help->Pos.y + help->Size.y * 0.5f);
  const float upp = units_per_pixel(kHeight);
  transform(node_).position = glm::vec3((inside.x - 40.0f - kWidth * 0.5f) * upp, (kHeight * 0.5f - inside.y) * upp, 0);
  const glm::vec3 before = transform(node_).position;
  harness_.drag(inside, ImVec2(inside.x + 50.0f, inside.y));
  EXPECT_EQ(transform(node_).position, before);
}

TEST_F(GizmoTest, HiddenGizmoDoesNotEdit) {
  gui_.show_guizmo_ = false;
  harness_.drag(offset(40.0f, 0.0f), offset(90.0f, 0.0f));
  EXPECT_EQ(transform(node_).position, glm::vec3(0.0f));
}

TEST(GizmoMatrix, RecomposeAndDecomposeRoundTrip) {
  const glm::vec3 translation(1.0f, -2.0f, 3.5f);
  const glm::quat rotation = glm::normalize(glm::quat(0.9f, 0.1f, -0.3f, 0.2f));
  const glm::vec3 degrees = glm::degrees(glm::eulerAngles(rotation));
  const glm::mat4 m = application::recompose_matrix(translation, degrees, glm::vec3(2.0f, 3.0f, 4.0f));
  const glm::mat4 expected = glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 3.0f, 4.0f));
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], expected[c][r], 1e-5f);
  }
  const application::MatrixComponents parts = application::decompose_matrix(m);
  EXPECT_NEAR(glm::length(parts.translation - translation), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(parts.scale - glm::vec3(2.0f, 3.0f, 4.0f)), 0.0f, 1e-5f);
  const glm::quat back(glm::radians(parts.rotation_degrees));
  EXPECT_NEAR(std::abs(glm::dot(back, rotation)), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace velmora::testing
