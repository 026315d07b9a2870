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
  // What the editor overlay draws through: a view in the swapchain's overlay
  // format, the image view itself where that is the image format.
  VkImageView overlay_view = VK_NULL_HANDLE;
  // Signalled by the submission that renders into this image and waited by its
  // presentation. One per image: a presentation may still wait on it until the
  // image is acquired again, so it is never signalled again before that.
  VkSemaphore render_semaphore = VK_NULL_HANDLE;
};

// The format to present in, from what the surface offers: B8G8R8A8_UNORM with
// the sRGB non-linear colour space, else another UNORM colour format in that
// space (the tone map writes display values sRGB-encoded, and a UNORM image
// passes them on as they are), else an sRGB format in that space (the device
// then encodes on every write, so the tone map must write linear values),
// else the first offered. Empty input gives B8G8R8A8_UNORM.
VkSurfaceFormatKHR choose_presentation_format(const std::vector<VkSurfaceFormatKHR>& offered);

// True for the 8-bit _SRGB colour formats, whose writes the device encodes.
bool encodes_srgb_on_write(VkFormat format);

// The UNORM format of the same bits as an 8-bit _SRGB one; VK_FORMAT_UNDEFINED
// for any other format.
VkFormat unorm_twin(VkFormat format);

// The window surface's swapchain with a view per image. Made at start-up,
// destroyed and made again when it goes out of date, destroyed at shutdown.
class Swapchain {
 public:
  // Builds the swapchain for a drawable of that size in pixels and fills
  // `images`; `image_format` becomes the format chosen from what the surface
  // offers (choose_presentation_format). `gpu_` must be set. Throws "Failed to
  // create swapchain: <reason>" when it cannot.
  void create(uint32_t width, uint32_t height);
  // Releases the swapchain and the views and empties `images`; the device must be idle.
  void destroy();

  foundation::IGpu* gpu_ = nullptr;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat image_format = VK_FORMAT_B8G8R8A8_UNORM;  // preferred; the surface may offer another
  // The format the editor overlay draws in. The GUI writes display values, so
  // on an sRGB image, whose writes the device encodes, it draws through a
  // UNORM view where the device offers mutable swapchain formats; otherwise
  // this is `image_format` (and the render engine decodes the GUI's colours).
  VkFormat overlay_format = VK_FORMAT_B8G8R8A8_UNORM;
  VkExtent2D extent{};
  // Index i is the image index that acquisition returns.
  std::vector<SwapchainImage> images;
};

}  // namespace velmora::graphics
