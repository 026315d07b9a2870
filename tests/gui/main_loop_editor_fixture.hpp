#pragma once

// The editor over a glTF file with the scene manager's real systems: frames
// run as the main loop runs them, the pose, the GUI, then the systems.

#include <glm/mat4x4.hpp>
#include <string>

#include "application/engine/scene_manager.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/render_config.hpp"
#include "foundation/repository.hpp"
#include "gui/gui_test_fixture.hpp"
#include "support/animated_chain_file.hpp"
#include "support/resource_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmora::testing {

// Every element of `actual`'s first `rows` rows against `expected`'s.
void expect_same_matrix(const glm::mat4& actual, const glm::dmat4& expected, double tolerance, const std::string& what,
                        int rows = 4);

class MainLoopEditorFixture : public ResourceFixture {
 public:
  static constexpr float kWidth = 1280.0f, kHeight = 720.0f;  // the display, in pixels
  static constexpr float kFrameTime = 0.1f;                   // seconds a frame

 protected:
  explicit MainLoopEditorFixture(const std::string& folder_prefix) : folder_(folder_prefix) {}

  // For SetUp: the device, then `chain` written as `file_name` and loaded as
  // start-up does (one update without time), in editor mode, where the handles
  // are drawn. Fails on any "Failed" the load prints.
  void start(AnimatedChain chain, const std::string& file_name);
  // The node called `name`, or no_entity.
  foundation::Entity node_named(const std::string& name) const;
  // The GUI on the window with the engine's capabilities, no help window, and
  // `selected` under the translate gizmo.
  void attach_gui(foundation::Entity selected);

  void release() override;

  // One main-loop iteration, with a test's look at the pose the GUI starts from
  // and at what the systems made of the frame.
  void frame();
  virtual void after_pose() {}
  virtual void after_systems() {}

  // The start-up update and the first frame hold the animation at its start.
  static double play_time(int frames) { return frames < 2 ? 0.0 : (frames - 1) * double{kFrameTime}; }

  const foundation::MeshDraw& drawn() const { return repository_.mesh_draws.at(0); }

  // Mouse at `at`, then a frame with the left button down.
  void press_at(ImVec2 at);
  // With the button held, the mouse up by `pixels` from `from` in four frames.
  void move_up(ImVec2 from, float pixels);

  TempFolder folder_;
  AnimatedChain chain_;
  bool initialised_ = false;
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
  foundation::Repository repository_;
  application::SceneManager manager_;
  foundation::UserInput input_;
  foundation::RenderConfig config_;
  TestGui gui_;
  ImGuiHarness harness_{[this] { frame(); }, ImVec2(kWidth, kHeight)};
  int frames_ = 0;
};

}  // namespace velmora::testing
