// The editor over a moving camera: frames run as the main loop runs them (the
// pose, the GUI, then the systems), a press where this frame's picture shows
// the handle must grab it, and a file camera moved by the GUI's edit of its
// node or of a parent draws that frame from where the edit put it. The
// picture's camera is computed here, in double, from the camera's own numbers:
// the free-fly camera's speed and the time step, or glTF's node matrix and
// projection for a file's camera.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <ostream>
#include <string>
#include <variant>

#include "application/gui/transform_gizmo.hpp"
#include "foundation/camera_component.hpp"
#include "gui/main_loop_editor_fixture.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/uniform_read_back.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;
using nlohmann::json;

constexpr float kWidth = MainLoopEditorFixture::kWidth, kHeight = MainLoopEditorFixture::kHeight;
constexpr double kAspect = double{kWidth} / kHeight;
constexpr std::size_t kRigNode = 0, kEyeNode = 1, kBoxNode = 2;
constexpr double kEyeFov = 0.8, kEyeNear = 0.1, kEyeFar = 100.0;
constexpr float kFlyingSpeed = 5.0f;  // m/s, the free-fly camera's limit: 0.5 m a frame
constexpr float kPressAbove = 40.0f;  // pixels up the y arrow from the node's origin

// The rig's camera stands 10 m out along z looking back at the origin, where
// the box stands. Node `moving` (the rig unless told otherwise) moves 0.3 m
// along x and turns 0.01 rad about y in each frame.
AnimatedChain rig_with_camera(std::size_t moving = kRigNode) {
  const json nodes = {{{"name", "Rig"}, {"children", {kEyeNode}}},
                      {{"name", "Eye"}, {"camera", 0}, {"translation", {0.0, 1.0, 10.0}}},
                      {{"name", "Box"}, {"mesh", 0}}};
  const json extra = {
      {"cameras",
       {{{"type", "perspective"}, {"perspective", {{"yfov", kEyeFov}, {"znear", kEyeNear}, {"zfar", kEyeFar}}}}}}};
  return animated_chain(nodes, moving, {0.0f, 10.0f}, {glm::vec3(0.0f), glm::vec3(30.0f, 0.0f, 0.0f)},
                        {glm::identity<glm::quat>(), glm::angleAxis(1.0f, glm::vec3(0, 1, 0))}, extra);
}

enum class Mover { FlyingEditorCamera, FileCameraUnderAnimatedNode };

void PrintTo(Mover mover, std::ostream* out) {
  *out << (mover == Mover::FlyingEditorCamera ? "FlyingEditorCamera" : "FileCameraUnderAnimatedNode");
}

// A camera as the picture sees it: world to view, and a finite perspective.
struct DrawnCamera {
  glm::dmat4 view{1.0};
  double yfov = 1.0, znear = 0.1, zfar = 100.0;

  // glTF's perspective projection.
  glm::dmat4 projection() const {
    const double t = std::tan(0.5 * yfov);
    glm::dmat4 p(0.0);
    p[0][0] = 1.0 / (kAspect * t);
    p[1][1] = 1.0 / t;
    p[2][2] = (zfar + znear) / (znear - zfar);
    p[2][3] = -1.0;
    p[3][2] = 2.0 * zfar * znear / (znear - zfar);
    return p;
  }

  // Pixels, y down.
  ImVec2 screen_of(const glm::dvec3& point) const {
    const glm::dvec4 clip = projection() * view * glm::dvec4(point, 1.0);
    return ImVec2(static_cast<float>((clip.x / clip.w * 0.5 + 0.5) * kWidth),
                  static_cast<float>((0.5 - clip.y / clip.w * 0.5) * kHeight));
  }

  // How far along the line through `origin` with direction `axis` lies the
  // point nearest the ray through the pixel `mouse`.
  double along_axis(const glm::dvec3& origin, const glm::dvec3& axis, ImVec2 mouse) const {
    const glm::dmat4 inverse = glm::inverse(projection() * view);
    const glm::dvec2 ndc(mouse.x / kWidth * 2.0 - 1.0, 1.0 - mouse.y / kHeight * 2.0);
    const glm::dvec4 near = inverse * glm::dvec4(ndc, -1.0, 1.0), far = inverse * glm::dvec4(ndc, 1.0, 1.0);
    const glm::dvec3 from = glm::dvec3(near) / near.w;
    const glm::dvec3 direction = glm::normalize(glm::dvec3(far) / far.w - from);
    const glm::dvec3 w = origin - from;
    const double b = glm::dot(axis, direction), d = glm::dot(axis, w), e = glm::dot(direction, w);
    return (b * e - d) / (1.0 - b * b);
  }
};

std::string eye_of(const glm::mat4& view) {
  const glm::vec3 eye(glm::inverse(view)[3]);
  return "(" + std::to_string(eye.x) + ", " + std::to_string(eye.y) + ", " + std::to_string(eye.z) + ")";
}

class MovingCameraEditorTest : public MainLoopEditorFixture, public ::testing::WithParamInterface<Mover> {
 protected:
  MovingCameraEditorTest() : MainLoopEditorFixture("velmora-moving-camera") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start(rig_with_camera(), "rig.gltf"));
    box_ = node_named("Box");
    eye_ = node_named("Eye");
    ASSERT_NE(box_, no_entity);
    ASSERT_NE(eye_, no_entity);
    ASSERT_NE(repository_.camera_components.find(eye_), nullptr);

    CameraComponent& editor_camera = repository_.camera_components.begin()->second;
    fly_projection_ = std::get<PerspectiveProjection>(editor_camera.projection);
    if (GetParam() == Mover::FlyingEditorCamera) {
      // Looking down -z from 10 m, already at its speed limit along x, with
      // D held so that it stays there.
      auto& camera = std::get<FreeFlyCamera>(editor_camera.controller);
      camera.position = fly_start_;
      camera.orientation = glm::identity<glm::quat>();
      camera.max_speed = kFlyingSpeed;
      camera.velocity = glm::vec3(kFlyingSpeed, 0.0f, 0.0f);
      input_.D = true;
    }

    attach_gui(box_);
    if (GetParam() == Mover::FileCameraUnderAnimatedNode) manager_.camera_system().set_active_camera(eye_);
  }

  // The matrices the GUI sees are those of the active camera's component as
  // its frame starts; the frame's picture is drawn with what reaches "Camera
  // Uniform Buffer".
  void after_pose() override {
    const CameraComponent& camera =
        Repository::get_component(repository_.camera_components, manager_.camera_system().active_camera());
    seen_view_ = camera.view_matrix;
    seen_projection_ = camera.projection_matrix;
  }

  void after_systems() override {
    const std::string at = " in frame " + std::to_string(frames_);
    const PerFrameData uploaded = uploaded_per_frame_data(gpu_, *repository_.per_frame_data_buffers);
    EXPECT_TRUE(seen_projection_ * seen_view_ == uploaded.proj * uploaded.view)
        << "the GUI's camera should be the one drawn" << at << ": its eye at " << eye_of(seen_view_) << ", drawn from "
        << eye_of(uploaded.view);
    const DrawnCamera expected = picture_camera(frames_);
    // glTF's depth -1..1 taken to the engine's 1..0 (near to far), and Vulkan's y axis.
    glm::dmat4 to_vulkan(1.0);
    to_vulkan[1][1] = -1.0;
    to_vulkan[2][2] = -0.5;
    to_vulkan[3][2] = 0.5;
    const glm::dmat4 projection = to_vulkan * expected.projection();
    expect_same_matrix(uploaded.view, expected.view, 1e-4, "uploaded view" + at);
    expect_same_matrix(uploaded.proj, projection, 1e-4, "uploaded projection" + at);
  }

  // The camera that draws frame `n` (counted from 1 after start-up).
  DrawnCamera picture_camera(int n) const {
    if (GetParam() == Mover::FlyingEditorCamera) {
      // Unturned, so the view only undoes the eye's place; one step per frame.
      const glm::dvec3 eye = glm::dvec3(fly_start_) + glm::dvec3(n * double{kFlyingSpeed} * kFrameTime, 0.0, 0.0);
      return {glm::translate(glm::dmat4(1.0), -eye), fly_projection_.fovy, fly_projection_.near, fly_projection_.far};
    }
    return {glm::inverse(gltf_world_matrix(chain_.at(play_time(n)), kEyeNode)), kEyeFov, kEyeNear, kEyeFar};
  }

  Entity box_ = no_entity, eye_ = no_entity;
  PerspectiveProjection fly_projection_;
  const glm::vec3 fly_start_{-1.0f, 1.0f, 10.0f};
  glm::mat4 seen_view_{1.0f}, seen_projection_{1.0f};
};

TEST_P(MovingCameraEditorTest, APressOnTheHandleInThisFramesPictureGrabsIt) {
  harness_.run_frames(3);  // the camera moves in every one of them

  // The box's y arrow in the picture of the press frame.
  const glm::dmat4 box = gltf_world_matrix(chain_.document, kBoxNode);
  const glm::dvec3 origin(box[3]), up = glm::normalize(glm::dvec3(box[1]));
  const DrawnCamera at_press = picture_camera(frames_ + 1);
  const ImVec2 centre = at_press.screen_of(origin);
  const ImVec2 from(centre.x, centre.y - kPressAbove);
  const DrawnCamera before = picture_camera(frames_);
  ASSERT_GT(std::abs(before.screen_of(origin).x - centre.x), 15.0f)
      << "the camera should move the handle by more than its pick distance in a frame";

  press_at(from);
  EXPECT_EQ(gui_.gizmo_->hovered_axis(), std::optional<int>(1)) << "the y arrow should be under the press";
  ASSERT_TRUE(gui_.gizmo_->is_using()) << "the press at the y arrow of this frame's picture should grab it";
  EXPECT_EQ(gui_.gizmo_->dragged_axis(), std::optional<int>(1));

  // Up the screen while the camera goes on moving: the box follows the mouse's
  // ray in each frame's picture, from where the press met the arrow.
  constexpr float kPixels = 80.0f;
  move_up(from, kPixels);
  const ImVec2 to(from.x, from.y - kPixels);
  const double moved = picture_camera(frames_).along_axis(origin, up, to) - at_press.along_axis(origin, up, from);
  const glm::dvec3 expected = origin + up * moved;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(drawn().position[i], expected[i], 2e-3) << "axis " << i << " after the drag";
  EXPECT_GT(moved, 0.3) << "the drag should move the box visibly";
  harness_.release();
}

INSTANTIATE_TEST_SUITE_P(Movers, MovingCameraEditorTest,
                         ::testing::Values(Mover::FlyingEditorCamera, Mover::FileCameraUnderAnimatedNode),
                         ::testing::PrintToStringParamName());

// A turn the GUI types into a transform field of the file camera's node or of
// its parent, and the same turn as the node's glTF rotation.
struct NodeTurn {
  const char* name;
  std::size_t node;
  const char* field;
  const char* degrees;
  glm::dvec3 axis;
};

void PrintTo(const NodeTurn& turn, std::ostream* out) { *out << turn.name; }

// The rig stands still, so that the edits stay; the box moves under it.
class FileCameraNodeEditTest : public MainLoopEditorFixture, public ::testing::WithParamInterface<NodeTurn> {
 protected:
  FileCameraNodeEditTest() : MainLoopEditorFixture("velmora-file-camera-edit") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start(rig_with_camera(kBoxNode), "rig.gltf"));
    const json& node = chain_.document["nodes"][GetParam().node];
    edited_ = node_named(node["name"].get<std::string>());
    const Entity eye = node_named("Eye");
    ASSERT_NE(edited_, no_entity);
    ASSERT_NE(repository_.camera_components.find(eye), nullptr);
    rest_ = Repository::get_component(repository_.transform_components, edited_);
    attach_gui(edited_);  // its fields in the scene graph's details
    manager_.camera_system().set_active_camera(eye);
  }

  // The drawn view in every frame against glTF's: the file's pose, or that
  // pose with the typed turn once the GUI has made it.
  void after_systems() override {
    const TransformComponent& now = Repository::get_component(repository_.transform_components, edited_);
    const bool turned = now.rotation != rest_.rotation;
    json posed = chain_.at(play_time(frames_));
    if (turned) {
      posed["nodes"][GetParam().node]["rotation"] = gltf_rotation(std::stod(GetParam().degrees), GetParam().axis);
      ++turned_frames_;
    }
    const PerFrameData uploaded = uploaded_per_frame_data(gpu_, *repository_.per_frame_data_buffers);
    expect_same_matrix(uploaded.view, glm::inverse(gltf_world_matrix(posed, kEyeNode)), 1e-4,
                       std::string("uploaded view in frame ") + std::to_string(frames_) +
                           (turned ? ", the node turned" : ", the node as in the file"));
  }

  Entity edited_ = no_entity;
  TransformComponent rest_;
  int turned_frames_ = 0;
};

TEST_P(FileCameraNodeEditTest, TheViewFollowsTheEditInItsFrame) {
  harness_.run_frames(2);
  ASSERT_TRUE(harness_.type_into("Scene Graph", {GetParam().field}, GetParam().degrees)) << GetParam().field;
  EXPECT_GT(turned_frames_, 0) << "the typed turn should reach the node";
  const TransformComponent& now = Repository::get_component(repository_.transform_components, edited_);
  const json turned = gltf_rotation(std::stod(GetParam().degrees), GetParam().axis);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(now.rotation[i], turned[i].get<double>(), 1e-5) << "the node's rotation [" << i << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, FileCameraNodeEditTest,
    ::testing::Values(NodeTurn{"CameraNode", kEyeNode, "Local Y Rotation", "30", glm::dvec3(0, 1, 0)},
                      NodeTurn{"ParentNode", kRigNode, "Local X Rotation", "20", glm::dvec3(1, 0, 0)}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace velmora::testing
