// Window-system events turned into the main loop's input.
#include "application/window/input_events.hpp"

#include "application/window/window.hpp"

namespace velmora::application {
namespace {

// Press and release share this one lookup. Keys the snapshot does not hold give null, so the
// result must be tested before it is written through. Scancodes name physical positions, so the
// movement keys keep their place on other keyboard layouts.
bool* key_field(foundation::UserInput& input, SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_W: return &input.W;
    case SDL_SCANCODE_S: return &input.S;
    case SDL_SCANCODE_A: return &input.A;
    case SDL_SCANCODE_D: return &input.D;
    case SDL_SCANCODE_SPACE: return &input.SPACE;
    case SDL_SCANCODE_LSHIFT: return &input.LSHIFT;
    case SDL_SCANCODE_LCTRL: return &input.LCTRL;
    case SDL_SCANCODE_LALT: return &input.LALT;
    default: return nullptr;
  }
}

// Null for the extra buttons, as with key_field.
bool* button_field(foundation::UserInput& input, uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return &input.left_mouse_button;
    case SDL_BUTTON_RIGHT: return &input.right_mouse_button;
    case SDL_BUTTON_MIDDLE: return &input.middle_mouse_button;
    default: return nullptr;
  }
}

}  // namespace

// Runs before an iteration's events are applied. Keys, buttons and the cursor position persist,
// since SDL reports only their changes; motion and wheel have no event for stopping, so without
// this reset the last value would go on acting.
void begin_input_frame(foundation::UserInput& input) {
  input.mouse_delta_x = 0.0f;
  input.mouse_delta_y = 0.0f;
  input.scroll = 0.0f;
}

void apply_event(const SDL_Event& event, const Window& window, foundation::UserInput& input, LoopFlags& flags) {
  // Floats, so that the divisions below keep their fraction: x = 480 in a window 1920 wide gives
  // 0.25.
  const float width = static_cast<float>(window.width);
  const float height = static_cast<float>(window.height);
  switch (event.type) {
    case SDL_QUIT:
      flags.quit = true;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (event.type == SDL_KEYDOWN) {
        // Repeats arrive as key-downs, so holding F3 toggles on every repeat.
        switch (event.key.keysym.scancode) {
          // Relative mode hides the cursor and goes on reporting motion when it would have hit the
          // window's edge.
          case SDL_SCANCODE_F1: SDL_SetRelativeMouseMode(SDL_TRUE); break;
          case SDL_SCANCODE_F2: SDL_SetRelativeMouseMode(SDL_FALSE); break;
          case SDL_SCANCODE_F3:
            flags.editor_mode = !flags.editor_mode;
            break;
          default: break;
        }
      }
      // F1 to F3 find no field here and leave the input untouched.
      if (bool* key = key_field(input, event.key.keysym.scancode)) *key = event.type == SDL_KEYDOWN;
      break;
    }
    case SDL_MOUSEMOTION:
      input.mouse_position_x = static_cast<float>(event.motion.x) / width;
      input.mouse_position_y = static_cast<float>(event.motion.y) / height;
      input.mouse_delta_x = static_cast<float>(event.motion.xrel) / width;
      input.mouse_delta_y = static_cast<float>(event.motion.yrel) / height;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (bool* button = button_field(input, event.button.button)) *button = event.type == SDL_MOUSEBUTTONDOWN;
      break;
    case SDL_MOUSEWHEEL:
      input.scroll = static_cast<float>(event.wheel.y);
      break;
    case SDL_WINDOWEVENT:
      // Other window events leave the flag as it was, so rendering stays frozen until the restore
      // arrives.
      if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) flags.freeze_rendering = true;
      if (event.window.event == SDL_WINDOWEVENT_RESTORED) flags.freeze_rendering = false;
      break;
    default:
      break;
  }
}

}  // namespace velmora::application
