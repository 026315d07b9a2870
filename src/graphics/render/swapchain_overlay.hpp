#pragma once

#include <volk.h>

#include <vector>

#include "graphics/render/swapchain.hpp"

namespace velmora::graphics {

// What the editor overlay is recorded in: the GUI library's Vulkan back end
// draws only inside a render pass, so the overlay pass (which keeps the blitted
// swapchain image) and a framebuffer per swapchain image, made again with the
// swapchain. Both are in the swapchain's overlay format, through each image's
// overlay view.
class SwapchainOverlay {
 public:
  void create(VkDevice device, const Swapchain& swapchain);
  void create_framebuffers(const Swapchain& swapchain);
  void destroy_framebuffers();
  // Releases the framebuffers and the render pass; the device must be idle.
  void destroy();

  // Begins the pass over the swapchain image of that index.
  void begin(VkCommandBuffer cmd, uint32_t image_index, VkExtent2D extent) const;
  void end(VkCommandBuffer cmd) const;

  VkRenderPass render_pass() const { return render_pass_; }
  const std::vector<VkFramebuffer>& framebuffers() const { return framebuffers_; }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  std::vector<VkFramebuffer> framebuffers_;
};

}  // namespace velmora::graphics
