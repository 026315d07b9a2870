// IWindowSurface: what the device and the renderer need of the window they present to.
#pragma once

#include <volk.h>

#include <string>
#include <vector>

namespace velmora::foundation {

// The window as the graphics layer sees it, so that the device and the
// renderer need nothing of the windowing library or the application.
class IWindowSurface {
 public:
  virtual ~IWindowSurface() = default;

  // The instance extensions the window system needs for a surface.
  virtual std::vector<std::string> surface_instance_extensions() const = 0;
  // Makes a surface of the window on the instance; the caller destroys it.
  // Throws when the window system refuses.
  virtual VkSurfaceKHR create_surface(VkInstance instance) const = 0;
  // The drawable size in pixels, which the size in points is not on a
  // high-density display.
  virtual VkExtent2D drawable_size() const = 0;
  // Told the size the swapchain was made for after a resize.
  virtual void set_size(VkExtent2D size) = 0;
};

}  // namespace velmora::foundation
