// Start-up, the main loop and shutdown of the engine.
#include "application/engine/game_engine.hpp"

#include <SDL.h>
#include <fmt/core.h>
#include <imgui_impl_sdl.h>

#include <chrono>
#include <thread>

#include "application/window/input_events.hpp"
#include "foundation/engine_config.hpp"
#include "graphics/gpu/presentation_lost.hpp"

namespace velmora {

GameEngine::GameEngine()
    : window_(std::make_unique<application::Window>()),
      gpu_(std::make_unique<graphics::Gpu>()),
      scene_manager_(std::make_unique<application::SceneManager>()),
      repository_(std::make_unique<foundation::Repository>()),
      gui_(std::make_unique<application::Gui>()),
      frame_provider_(std::make_unique<foundation::FrameProvider>(foundation::FrameProvider{&frame_number_})) {
  frame_timer_.last_counter = SDL_GetPerformanceCounter();
}

void GameEngine::init() {
  foundation::EngineConfig::load_or_create("../config.json");
  window_->init();
  gpu_->init(window_.get());
  resource_allocator_ = std::make_unique<graphics::ResourceAllocator>(gpu_.get());
  scene_manager_->init(gpu_.get(), resource_allocator_.get(), repository_.get(), frame_provider_.get());
  // Imports and uploads the initial scene before any render pass exists.
  scene_manager_->update(frame_timer_.delta_time, user_input_, aspect_ratio());
  render_engine_ = std::make_unique<graphics::RenderEngine>();
  render_engine_->init(gpu_.get(), window_.get(), resource_allocator_.get(), repository_.get(),
                       /*editor_overlay=*/true, frame_provider_.get());
  register_gui_actions();
  gui_->init(gpu_.get(), window_.get(), render_engine_->swapchain().overlay_format, repository_.get(),
             gui_capabilities_);
  initialized_ = true;
  fmt::print("Engine initialized\n");
}

float GameEngine::aspect_ratio() const {
  return static_cast<float>(window_->width) / static_cast<float>(window_->height);
}

void GameEngine::register_gui_actions() {
  gui_capabilities_.exit = [this] { quit_ = true; };
  gui_capabilities_.load_gltf = [this](const std::filesystem::path& path) {
    scene_manager_->set_pending_scene_path(path);
  };
  gui_capabilities_.get_component_factory = [this]() -> application::ComponentFactory& {
    return scene_manager_->component_factory();
  };
  gui_capabilities_.get_render_config = [this]() -> foundation::RenderConfig& { return render_engine_->config(); };
  gui_capabilities_.set_active_camera = [this](uint32_t entity) {
    scene_manager_->camera_system().set_active_camera(entity);
  };
  gui_capabilities_.get_active_camera = [this] { return scene_manager_->camera_system().active_camera(); };
}

void GameEngine::poll_events() {
  application::LoopFlags flags{quit_, freeze_rendering_, repository_->free_camera_mode};
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    application::apply_event(event, *window_, user_input_, flags);
    ImGui_ImplSDL2_ProcessEvent(&event);  // every event, shown or not
  }
}

void GameEngine::run() {
  fmt::print("Render loop starts\n");
  frame_timer_.update();
  try {
    while (!quit_) run_iteration();
  } catch (const graphics::PresentationLost& lost) {
    // Nothing can be shown any more: end as a quit does, so that shutdown runs in its order.
    fmt::print("Render loop ends: the window's surface or the device is lost ({})\n", lost.what());
    quit_ = true;
    presentation_lost_ = true;
  }
}

void GameEngine::run_iteration() {
  application::begin_input_frame(user_input_);
  poll_events();
  if (freeze_rendering_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  frame_timer_.update();
  // The pose and the camera's view first, so that the GUI shows and edits what
  // this frame draws, where it draws it; the camera's upload follows the GUI.
  scene_manager_->update_pose(frame_timer_.delta_time, user_input_, aspect_ratio());
  gui_->draw();
  // After the GUI, so that a value it wrote there is replaced.
  render_engine_->config().luminance.time_coeff = frame_timer_.delta_time;
  scene_manager_->update_systems(frame_timer_.delta_time, user_input_, aspect_ratio());
  render_engine_->draw_frame();
  ++frame_number_;
}

void GameEngine::cleanup() {
  fmt::print("Engine shutting down\n");
  if (!initialized_) return;
  vkDeviceWaitIdle(gpu_->getDevice());
  gui_->cleanup();
  scene_manager_->cleanup();
  // Frame objects, swapchain, overlay, passes and samplers.
  render_engine_->cleanup();
  // Images, views, leftover buffers and the upload queue go before the device.
  resource_allocator_->cleanup();
  gpu_->cleanup();
  SDL_DestroyWindow(window_->handle);
  window_->handle = nullptr;
}

}  // namespace velmora
