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

}  // namespace velmora::graphics
