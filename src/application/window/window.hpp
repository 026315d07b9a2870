// Window: the application window and its size in pixels.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace velmora::application {

// The one application window and its size in pixels.
class Window {
 public:
  // Opens the window from the engine configuration. Throws when the configured
  // size is unusable or SDL cannot create the window.
  void init();

  SDL_Window* handle = nullptr;
  uint32_t width = 1920;
  uint32_t height = 1080;
};

}  // namespace velmora::application
