#pragma once

namespace velmora::foundation {

// One iteration's input. Positions and deltas are fractions of the window size.
struct UserInput {
  float mouse_position_x = 0.0f;
  float mouse_position_y = 0.0f;
  float mouse_delta_x = 0.0f;
  float mouse_delta_y = 0.0f;
  float scroll = 0.0f;
  bool left_mouse_button = false;
  bool right_mouse_button = false;
  bool middle_mouse_button = false;
  bool W = false;
  bool S = false;
  bool A = false;
  bool D = false;
  bool SPACE = false;
  bool LSHIFT = false;
  bool LCTRL = false;
  bool LALT = false;
};

}  // namespace velmora::foundation
