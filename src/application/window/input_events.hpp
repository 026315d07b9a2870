// The main loop's flags that window-system events change.
#pragma once

#include <SDL.h>

#include "foundation/user_input.hpp"

namespace velmora::application {

class Window;

// The main loop's flags that window-system events change.
struct LoopFlags {
  bool& quit;
  bool& freeze_rendering;
  bool& editor_mode;  // the scene store's free_camera_mode
};

// Clears what holds for one iteration only: mouse motion and wheel.
void begin_input_frame(foundation::UserInput& input);

// Applies one event to the input snapshot and the loop state.
void apply_event(const SDL_Event& event, const Window& window, foundation::UserInput& input, LoopFlags& flags);

}  // namespace velmora::application
