// Window: the application window and its size in pixels.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "foundation/i_window_surface.hpp"

namespace velmora::application {

// The one application window and its size in pixels.
class Window final : public foundation::IWindowSurface {
 public:
  // Opens the window from the engine configuration. Throws when the configured
  // size is unusable or SDL cannot create the window.
  void init();

  std::vector<std::string> surface_instance_extensions() const override;
  VkSurfaceKHR create_surface(VkInstance instance) const override;
  VkExtent2D drawable_size() const override;
  void set_size(VkExtent2D size) override;

  SDL_Window* handle = nullptr;
  uint32_t width = 1920;
  uint32_t height = 1080;
};

}  // namespace velmora::application
