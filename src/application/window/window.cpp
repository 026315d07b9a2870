// Opening and closing the SDL window.
#include "application/window/window.hpp"

#include <SDL_vulkan.h>
#include <fmt/core.h>

#include <stdexcept>

#include "foundation/engine_config.hpp"

namespace velmora::application {
namespace {

// SDL refuses windows larger than this in either direction.
constexpr uint32_t kMaxWindowSide = 16384;

// Accepts 1 to 16384 inclusive: 0 and 16385 both throw, and the message names the offending
// setting.
void check_side(const char* setting, uint32_t value) {
  if (value == 0 || value > kMaxWindowSide) {
    throw std::runtime_error(fmt::format("Invalid configuration: {} is {}; it must be between 1 and {}.",
                                         setting, value, kMaxWindowSide));
  }
}

}  // namespace

void Window::init() {
  using foundation::EngineConfig;
  SDL_Init(SDL_INIT_VIDEO);
  // A local copy, so that the pointer from c_str() stays valid through the window creation below.
  const std::string title = EngineConfig::get().applicationName;

  if (EngineConfig::get().useFullscreen) {
    // Desktop fullscreen takes the desktop's current size, so the 0 by 0 passed here is not used
    // and the configured size needs no check. The Vulkan flag is what lets create_surface work on
    // this handle later.
    handle = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 0, 0,
                              SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_FULLSCREEN_DESKTOP |
                                  SDL_WINDOW_SHOWN);
    if (handle == nullptr) {
      throw std::runtime_error(fmt::format("Could not create the window: {}", SDL_GetError()));
    }
    int desktop_width = 0;
    int desktop_height = 0;
    // The real size is known only once the window exists.
    SDL_GetWindowSize(handle, &desktop_width, &desktop_height);
    width = static_cast<uint32_t>(desktop_width);
    height = static_cast<uint32_t>(desktop_height);

    // Render targets sized relative to the windowed size follow the desktop size.
    EngineConfig::load_or_create("../config.json");
    // Set after the load, so that whatever it puts in these two fields is replaced by the desktop
    // size.
    EngineConfig config = EngineConfig::get();
    config.windowedWidth = width;
    config.windowedHeight = height;
    EngineConfig::get() = config;
    return;
  }

  // Both sides are checked before the casts to int and before SDL sees them, so that a bad value
  // is reported by its setting's name.
  check_side("windowedWidth", EngineConfig::get().windowedWidth);
  check_side("windowedHeight", EngineConfig::get().windowedHeight);
  width = EngineConfig::get().windowedWidth;
  height = EngineConfig::get().windowedHeight;
  handle = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                            static_cast<int>(width), static_cast<int>(height),
                            SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
  if (handle == nullptr) {
    throw std::runtime_error(fmt::format("Could not create the window: {}", SDL_GetError()));
  }
}

}  // namespace velmora::application

namespace velmora::application {

// Needs the window opened by init(). The first call, with no array, only asks for the count; the
// second fills the array sized from it. The names are returned as string copies, so the caller
// does not depend on SDL's pointers.
std::vector<std::string> Window::surface_instance_extensions() const {
  unsigned int count = 0;
  SDL_Vulkan_GetInstanceExtensions(handle, &count, nullptr);
  std::vector<const char*> names(count);
  SDL_Vulkan_GetInstanceExtensions(handle, &count, names.data());
  return {names.begin(), names.begin() + count};
}

// The instance must have been created with the extensions listed above. The window keeps no record
// of the surface, so its release is left to the caller.
VkSurfaceKHR Window::create_surface(VkInstance instance) const {
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (SDL_Vulkan_CreateSurface(handle, instance, &surface) != SDL_TRUE) {
    throw std::runtime_error(fmt::format("Could not create the window's surface: {}", SDL_GetError()));
  }
  return surface;
}

// In pixels, which on a high-DPI display can exceed the window's own size: 1920 units at a scale
// of 2 are 3840 pixels.
VkExtent2D Window::drawable_size() const {
  int drawable_width = 0;
  int drawable_height = 0;
  SDL_Vulkan_GetDrawableSize(handle, &drawable_width, &drawable_height);
  return {static_cast<uint32_t>(drawable_width), static_cast<uint32_t>(drawable_height)};
}

// Only records the size, which apply_event divides mouse coordinates by; the SDL window itself is
// not resized.
void Window::set_size(VkExtent2D size) {
  width = size.width;
  height = size.height;
}

}  // namespace velmora::application
