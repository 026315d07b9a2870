// The frame timer on SDL's performance counter.
#include "application/engine/frame_timer.hpp"

#include <SDL.h>

namespace velmora::application {

void FrameTimer::update() {
  const uint64_t now = SDL_GetPerformanceCounter();
  delta_time = static_cast<float>(static_cast<double>(now - last_counter) /
                                  static_cast<double>(SDL_GetPerformanceFrequency()));
  last_counter = now;
}

}  // namespace velmora::application
