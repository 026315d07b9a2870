// The frame timer: seconds between the last two updates.
#pragma once

#include <cstdint>

namespace velmora::application {

// Seconds between the last two updates, from SDL's performance counter.
struct FrameTimer {
  uint64_t last_counter = 0;
  float delta_time = 0.0f;

  void update();
};

}  // namespace velmora::application
