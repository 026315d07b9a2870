#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "foundation/i_gpu.hpp"

namespace velmora::graphics {

// One presentable image; the image belongs to the swapchain, the view to the `Swapchain`.
struct SwapchainImage {
  VkImage image = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageView image_view = VK_NULL_HANDLE;
  VkExtent2D extent{};
};

// The window surface's swapchain with a view per image. Made at start-up,
// destroyed and made again when it goes out of date, destroyed at shutdown.
class Swapchain {
 public:
  // Builds the swapchain for a window of that size and fills `images`. `gpu_`
  // must be set. Throws "Failed to create swapchain: <reason>" when it cannot.
  void create(uint32_t width, uint32_t height);
  // Releases the swapchain and the views and empties `images`; the device must be idle.
  void destroy();

  foundation::IGpu* gpu_ = nullptr;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat image_format = VK_FORMAT_B8G8R8A8_UNORM;
  VkExtent2D extent{};
  // Index i is the image index that acquisition returns.
  std::vector<SwapchainImage> images;
};

}  // namespace velmora::graphics
