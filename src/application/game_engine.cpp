/*
 * Drives the program from start-up to shutdown: init brings up configuration, window and device,
 * run repeats one iteration until quit_ is set, and cleanup takes the device and window down
 * again. Each iteration resets the per-frame input, drains SDL's event queue and, unless frozen,
 * measures the frame time and counts the frame.
 */
#include "application/game_engine.hpp"

#include <SDL.h>
#include <fmt/core.h>

#include <chrono>
#include <thread>

#include "application/input_events.hpp"
#include "foundation/engine_config.hpp"

namespace velmora {

GameEngine::GameEngine()
    : window_(std::make_unique<application::Window>()),
      gpu_(std::make_unique<graphics::Gpu>()),
      repository_(std::make_unique<foundation::Repository>()),
      frame_provider_(std::make_unique<foundation::FrameProvider>(foundation::FrameProvider{&frame_number_})) {
  frame_timer_.last_counter = SDL_GetPerformanceCounter();
}

void GameEngine::init() {
  foundation::EngineConfig::load_or_create("../config.json");
  window_->init();
  gpu_->init(window_.get());
  register_gui_actions();
  initialized_ = true;
  fmt::print("Engine initialized\n");
}

void GameEngine::register_gui_actions() {
  gui_capabilities_.exit = [this] { quit_ = true; };
}

void GameEngine::poll_events() {
  application::LoopFlags flags{quit_, freeze_rendering_, repository_->free_camera_mode};
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    application::apply_event(event, *window_, user_input_, flags);
  }
}

void GameEngine::run() {
  fmt::print("Render loop starts\n");
  // Restarts the measurement, so that time spent in init does not count towards the first frame.
  frame_timer_.update();
  while (!quit_) run_iteration();
}

void GameEngine::run_iteration() {
  application::begin_input_frame(user_input_);
  poll_events();
  // While frozen, events are still polled about ten times a second, but neither the timer nor the
  // frame number advances.
  if (freeze_rendering_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  frame_timer_.update();
  ++frame_number_;
}

void GameEngine::cleanup() {
  fmt::print("Engine shutting down\n");
  if (!initialized_) return;
  // Vulkan objects must not be destroyed while the device still uses them.
  vkDeviceWaitIdle(gpu_->getDevice());
  gpu_->cleanup();
  SDL_DestroyWindow(window_->handle);
  window_->handle = nullptr;
}

}  // namespace velmora
