// The editor over a playing animation: frames run as the main loop runs them
// (the pose, the GUI, then the systems), and the child of an animated parent
// must be shown, handled and drawn at one world transform. The reference is
// glTF's node matrix with the parent's keys interpolated here, in double.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "application/gui/editor_conversions.hpp"
#include "application/gui/transform_gizmo.hpp"
#include "foundation/camera_component.hpp"
#include "gui/main_loop_editor_fixture.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/shadow_visibility.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;
using nlohmann::json;

enum class Channel { Translation, Rotation };

void PrintTo(Channel channel, std::ostream* out) {
  *out << (channel == Channel::Translation ? "Translation" : "Rotation");
}

// The parent at the origin moves along x at 1 m/s, or turns about y at
// 1 rad/s; its child stands 2 m out along x and carries the box.
AnimatedChain parent_and_child(Channel channel) {
  const json nodes = {{{"name", "Carrier"}, {"children", {1}}},
                      {{"name", "Arm"}, {"mesh", 0}, {"translation", {2.0, 0.0, 0.0}}}};
  if (channel == Channel::Translation) {
    return animated_chain(nodes, 0, {0.0f, 10.0f}, {glm::vec3(0.0f), glm::vec3(10.0f, 0.0f, 0.0f)}, {});
  }
  std::vector<float> times;
  std::vector<glm::quat> turns;
  for (int k = 0; k <= 4; ++k) {
    times.push_back(static_cast<float>(k));
    turns.push_back(glm::angleAxis(static_cast<float>(k), glm::vec3(0, 1, 0)));
  }
  return animated_chain(nodes, 0, times, {}, turns);
}

glm::mat4 draw_matrix(const MeshDraw& draw) {
  return glm::translate(glm::mat4(1.0f), draw.position) * glm::mat4_cast(draw.rotation) *
         glm::scale(glm::mat4(1.0f), glm::vec3(draw.scale));
}

class AnimatedParentEditorTest : public MainLoopEditorFixture, public ::testing::WithParamInterface<Channel> {
 protected:
  AnimatedParentEditorTest() : MainLoopEditorFixture("velmora-animated-parent") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start(parent_and_child(GetParam()), "chain.gltf"));
    child_ = node_named("Arm");
    ASSERT_NE(child_, no_entity);

    // Looking down -z at the origin from 10 m.
    auto& camera = std::get<FreeFlyCamera>(repository_.camera_components.begin()->second.controller);
    camera.position = glm::vec3(0.0f, 0.0f, 10.0f);
    camera.orientation = look_at_orientation(camera.position, glm::vec3(0.0f), camera.up);
    attach_gui(child_);
  }

  // What the editor's world fields and gizmo are built from is taken as the
  // GUI frame starts.
  void after_pose() override {
    const TransformComponent& transform = Repository::get_component(repository_.transform_components, child_);
    shown_ = application::transform_matrix(application::world_position(transform),
                                           application::world_rotation(transform), application::world_scale(transform));
  }

  // A mouse position's ray: from the near plane through the far one.
  PixelRay mouse_ray(ImVec2 mouse) const {
    const glm::mat4& inverse = repository_.per_frame_data_buffers->data.inv_viewProj;
    const glm::vec2 ndc(mouse.x / kWidth * 2.0f - 1.0f, mouse.y / kHeight * 2.0f - 1.0f);  // y down, as Vulkan's
    const glm::vec4 near = inverse * glm::vec4(ndc, 1.0f, 1.0f), far = inverse * glm::vec4(ndc, 0.0f, 1.0f);
    const glm::vec3 from = glm::vec3(near) / near.w;
    return {from, glm::normalize(glm::vec3(far) / far.w - from)};
  }

  ImVec2 screen_of(const glm::vec3& point) const {
    const PerFrameData& data = repository_.per_frame_data_buffers->data;
    const glm::vec4 clip = data.proj * data.view * glm::vec4(point, 1.0f);
    return ImVec2((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (clip.y / clip.w * 0.5f + 0.5f) * kHeight);
  }

  // How far along the line through `origin` with direction `axis` the point
  // nearest the mouse's ray lies.
  float along_axis(const glm::vec3& origin, const glm::vec3& axis, ImVec2 mouse) const {
    const PixelRay ray = mouse_ray(mouse);
    const glm::vec3 w = origin - ray.origin;
    const float b = glm::dot(axis, ray.direction), d = glm::dot(axis, w), e = glm::dot(ray.direction, w);
    return (b * e - d) / (1.0f - b * b);
  }

  // The whole frame sequence of a drag of the y handle by `pixels` upwards:
  // the press in one frame, the moves in the next four.
  void check_drag_moves_the_drawn_child_by_the_drag(float pixels) {
    // The child's world place in the press frame, from the keys.
    const double press_time = play_time(frames_) + kFrameTime;
    const glm::dmat4 at_press = gltf_world_matrix(chain_.at(press_time), 1);
    const glm::vec3 origin(at_press[3]);
    const glm::vec3 up = glm::normalize(glm::vec3(at_press[1]));
    const ImVec2 centre = screen_of(origin);
    const ImVec2 from(centre.x, centre.y - 40.0f), to(centre.x, centre.y - 40.0f - pixels);

    press_at(from);
    ASSERT_TRUE(gui_.gizmo_->is_using()) << "the press should grab the y handle where the child is shown";
    move_up(from, pixels);

    const glm::vec3 expected = origin + up * (along_axis(origin, up, to) - along_axis(origin, up, from));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(drawn().position[i], expected[i], 2e-3f) << "axis " << i << " after the drag";
    }
    EXPECT_GT(glm::length(expected - origin), 0.3f) << "the drag should move the child visibly";
    harness_.release();
  }

  Entity child_ = no_entity;
  glm::mat4 shown_{1.0f};
};

TEST_P(AnimatedParentEditorTest, TheChildIsShownAndDraggedWhereItIsDrawn) {
  // Frame 1 shows the rest pose; ten more make one second of play.
  for (const int frames : {1, 11}) {
    while (frames_ < frames) harness_.run_frame();
    const std::string at = " at " + std::to_string(play_time(frames_)) + " s";
    const glm::dmat4 reference = gltf_world_matrix(chain_.at(play_time(frames_)), 1);
    // The three rows that make an affine matrix.
    expect_same_matrix(draw_matrix(drawn()), reference, 1e-4, "drawn" + at, 3);
    expect_same_matrix(shown_, reference, 1e-4, "world fields and gizmo" + at, 3);
    // The bounds follow too: the child's and the root's (which the grid
    // light generator reads) hold the box's centre where it is drawn.
    const glm::dvec3 centre = gltf_point(reference, glm::dvec3(0.5f * (kBoxLow + kBoxHigh)));
    for (const Entity node : {child_, Entity{0}}) {
      const AABB& bounds = Repository::get_component(repository_.node_components, node).bounds;
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(bounds.min[i], centre[i]) << "bounds of node " << node << at;
        EXPECT_GE(bounds.max[i], centre[i]) << "bounds of node " << node << at;
      }
    }
  }
  check_drag_moves_the_drawn_child_by_the_drag(80.0f);
}

INSTANTIATE_TEST_SUITE_P(Channels, AnimatedParentEditorTest, ::testing::Values(Channel::Translation, Channel::Rotation),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace velmora::testing
