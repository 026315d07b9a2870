#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "foundation/i_gpu.hpp"

namespace velmora::graphics {

// One presentable image; the image belongs to the swapchain, the view and the
// semaphore to the `Swapchain`.
struct SwapchainImage {
  VkImage image = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageView image_view = VK_NULL_HANDLE;
  VkExtent2D extent{};
  // Signalled by the submission that renders into this image and waited by its
  // presentation. One per image: a presentation may still wait on it until the
  // image is acquired again, so it is never signalled again before that.
  VkSemaphore render_semaphore = VK_NULL_HANDLE;
};

// The window surface's swapchain with a view per image. Made at start-up,
// destroyed and made again when it goes out of date, destroyed at shutdown.
class Swapchain {
 public:
  // Builds the swapchain for a drawable of that size in pixels and fills
  // `images`; `image_format` becomes the format the surface gave. `gpu_` must be
  // set. Throws "Failed to create swapchain: <reason>" when it cannot.
  void create(uint32_t width, uint32_t height);
  // Releases the swapchain and the views and empties `images`; the device must be idle.
  void destroy();

  foundation::IGpu* gpu_ = nullptr;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat image_format = VK_FORMAT_B8G8R8A8_UNORM;  // asked for; the surface may offer another
  VkExtent2D extent{};
  // Index i is the image index that acquisition returns.
  std::vector<SwapchainImage> images;
};

}  // namespace velmora::graphics
