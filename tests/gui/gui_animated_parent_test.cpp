// The editor over a playing animation: frames run as the main loop runs them
// (the pose, the GUI, then the systems), and the child of an animated parent
// must be shown, handled and drawn at one world transform. The reference is
// glTF's node matrix with the parent's keys interpolated here, in double.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <sstream>
#include <string>

#include "application/engine/scene_manager.hpp"
#include "application/gui/editor_conversions.hpp"
#include "application/gui/transform_gizmo.hpp"
#include "foundation/camera_component.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "gui/gui_test_fixture.hpp"
#include "support/animated_chain_file.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/resource_fixture.hpp"
#include "support/shadow_visibility.hpp"
#include "support/temp_folder.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;
using nlohmann::json;

constexpr float kWidth = 1280.0f, kHeight = 720.0f;
constexpr float kFrameTime = 0.1f;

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

void expect_same_matrix(const glm::mat4& actual, const glm::dmat4& expected, double tolerance,
                        const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << what << " [" << c << "][" << r << "]";
    }
  }
}

class AnimatedParentEditorTest : public ResourceFixture, public ::testing::WithParamInterface<Channel> {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    if (HasFatalFailure()) return;
    chain_ = parent_and_child(GetParam());
    chain_.write(folder_ / "chain.gltf");

    ::testing::internal::CaptureStdout();
    manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    initialised_ = true;
    manager_.set_pending_scene_path(folder_ / "chain.gltf");
    manager_.update(0.0f, input_, kWidth / kHeight);  // as start-up does
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
    for (const auto& [entity, node] : repository_.node_components) {
      if (node.name == "Arm") child_ = entity;
    }
    ASSERT_NE(child_, no_entity);

    // Editor mode, looking down -z at the origin from 10 m.
    repository_.free_camera_mode = true;
    auto& camera = std::get<FreeFlyCamera>(repository_.camera_components.begin()->second.controller);
    camera.position = glm::vec3(0.0f, 0.0f, 10.0f);
    camera.orientation = look_at_orientation(camera.position, glm::vec3(0.0f), camera.up);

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
    gui_.selected_node_ = child_;
    gui_.guizmo_mode_ = 0;  // translate
  }

  void release() override {
    if (initialised_) manager_.cleanup();
    ResourceFixture::release();
  }

  // One main-loop iteration. What the editor's world fields and gizmo are
  // built from is taken as the GUI frame starts.
  void frame() {
    manager_.update_pose(kFrameTime, input_, kWidth / kHeight);
    const TransformComponent& transform = Repository::get_component(repository_.transform_components, child_);
    shown_ = application::transform_matrix(application::world_position(transform),
                                           application::world_rotation(transform), application::world_scale(transform));
    gui_.build_frame();
    manager_.update_systems(kFrameTime, input_, kWidth / kHeight);
    ++frames_;
  }

  double play_time() const { return frames_ < 2 ? 0.0 : (frames_ - 1) * double{kFrameTime}; }

  const MeshDraw& drawn() const { return repository_.mesh_draws.at(0); }

  // A mouse position's ray: from the near plane through the far one.
  PixelRay mouse_ray(ImVec2 mouse) const {
    const glm::mat4& inverse = repository_.per_frame_data_buffers->data.inv_viewProj;
    const glm::vec2 ndc(mouse.x / kWidth * 2.0f - 1.0f, mouse.y / kHeight * 2.0f - 1.0f);  // y down, as Vulkan's
    const glm::vec4 near = inverse * glm::vec4(ndc, 0.0f, 1.0f), far = inverse * glm::vec4(ndc, 1.0f, 1.0f);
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
    const double press_time = play_time() + kFrameTime;
    const glm::dmat4 at_press = gltf_world_matrix(chain_.at(press_time), 1);
    const glm::vec3 origin(at_press[3]);
    const glm::vec3 up = glm::normalize(glm::vec3(at_press[1]));
    const ImVec2 centre = screen_of(origin);
    const ImVec2 from(centre.x, centre.y - 40.0f), to(centre.x, centre.y - 40.0f - pixels);

    ImGui::GetIO().MousePos = from;
    harness_.press();
    ASSERT_TRUE(gui_.gizmo_->is_using()) << "the press should grab the y handle where the child is shown";
    for (int i = 1; i <= 4; ++i) harness_.move_mouse(ImVec2(from.x, from.y - pixels * i / 4.0f));

    const glm::vec3 expected = origin + up * (along_axis(origin, up, to) - along_axis(origin, up, from));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(drawn().position[i], expected[i], 2e-3f) << "axis " << i << " after the drag";
    }
    EXPECT_GT(glm::length(expected - origin), 0.3f) << "the drag should move the child visibly";
    harness_.release();
  }

  testing::TempFolder folder_{"velmora-animated-parent"};
  AnimatedChain chain_;
  bool initialised_ = false;
  uint64_t frame_number_ = 0;
  FrameProvider frame_provider_{&frame_number_};
  Repository repository_;
  application::SceneManager manager_;
  UserInput input_;
  RenderConfig config_;
  TestGui gui_;
  ImGuiHarness harness_{[this] { frame(); }, ImVec2(kWidth, kHeight)};
  Entity child_ = no_entity;
  glm::mat4 shown_{1.0f};
  int frames_ = 0;
};

TEST_P(AnimatedParentEditorTest, TheChildIsShownAndDraggedWhereItIsDrawn) {
  // Frame 1 shows the rest pose; ten more make one second of play.
  for (const int frames : {1, 11}) {
    while (frames_ < frames) harness_.run_frame();
    const std::string at = " at " + std::to_string(play_time()) + " s";
    const glm::dmat4 reference = gltf_world_matrix(chain_.at(play_time()), 1);
    expect_same_matrix(draw_matrix(drawn()), reference, 1e-4, "drawn" + at);
    expect_same_matrix(shown_, reference, 1e-4, "world fields and gizmo" + at);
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
                         [](const ::testing::TestParamInfo<Channel>& param) {
                           std::ostringstream name;
                           PrintTo(param.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace velmora::testing
