// GameEngine: owner of the window, device, scene, renderer and editor.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "application/engine/frame_timer.hpp"
#include "application/gui/gui.hpp"
#include "application/gui/gui_capabilities.hpp"
#include "application/engine/scene_manager.hpp"
#include "application/window/window.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/repository.hpp"
#include "foundation/user_input.hpp"
#include "graphics/gpu/gpu.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "graphics/render/render_engine.hpp"

namespace velmora {

// Owns every top-level object, brings them up in order, runs the main loop and
// tears everything down.
class GameEngine : foundation::NonCopyable<GameEngine> {
 public:
  GameEngine();

  void init();
  // Runs the main loop until a quit, or until the window's surface or the device is lost.
  void run();
  // One iteration of the main loop; `run` repeats it until quit is set.
  void run_iteration();
  void cleanup();

  // Read access for tests and tools.
  uint64_t frame_number() const { return frame_number_; }
  bool is_frozen() const { return freeze_rendering_; }
  bool quit_requested() const { return quit_; }
  // What the program returns: failure once the loop has ended on a lost surface
  // or device, so that a script or a supervisor sees that the run did not end well.
  int exit_status() const { return presentation_lost_ ? EXIT_FAILURE : EXIT_SUCCESS; }
  float frame_time() const { return frame_timer_.delta_time; }
  const foundation::UserInput& user_input() const { return user_input_; }
  const foundation::Repository& repository() const { return *repository_; }
  application::SceneManager& scene_manager() { return *scene_manager_; }
  const application::GuiCapabilities& gui_capabilities() const { return gui_capabilities_; }
  const application::Window& window() const { return *window_; }
  application::Gui& gui() { return *gui_; }
  graphics::Gpu& gpu() { return *gpu_; }
  // Empty until init.
  graphics::RenderEngine* render_engine() { return render_engine_.get(); }
  // Empty until init.
  graphics::ResourceAllocator* resource_allocator() { return resource_allocator_.get(); }

 private:
  void register_gui_actions();
  // Window width over height, as the scene update takes it.
  float aspect_ratio() const;
  void poll_events();

  bool initialized_ = false;
  bool quit_ = false;
  bool freeze_rendering_ = false;
  bool presentation_lost_ = false;
  std::unique_ptr<application::Window> window_;
  std::unique_ptr<graphics::Gpu> gpu_;
  std::unique_ptr<graphics::RenderEngine> render_engine_;
  std::unique_ptr<application::SceneManager> scene_manager_;
  std::unique_ptr<foundation::Repository> repository_;
  application::GuiCapabilities gui_capabilities_;
  std::unique_ptr<application::Gui> gui_;
  application::FrameTimer frame_timer_;
  foundation::UserInput user_input_;
  std::unique_ptr<graphics::ResourceAllocator> resource_allocator_;
  uint64_t frame_number_ = 0;
  std::unique_ptr<foundation::FrameProvider> frame_provider_;
};

}  // namespace velmora
