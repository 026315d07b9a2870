// PresentationLost: the window's surface or the device is gone, and the check that raises it.
#pragma once

#include <volk.h>

#include <stdexcept>

namespace velmora::graphics {

// The window's surface or the device went away (the X server closed, the
// driver gave up): no frame can be presented any more. The main loop ends on
// it and the engine shuts down as after a quit.
class PresentationLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The results after which nothing more can be presented.
constexpr bool is_presentation_lost(VkResult result) {
  return result == VK_ERROR_SURFACE_LOST_KHR || result == VK_ERROR_DEVICE_LOST;
}

// As vk_check, but a lost surface or device throws PresentationLost, which
// ends the main loop rather than the program.
void check_presentation_result(VkResult result, const char* expression);

}  // namespace velmora::graphics
