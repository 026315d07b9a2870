/*
 * Makes the render pass and the framebuffers that the overlay is drawn with, and brackets the draw
 * commands for one swapchain image between begin() and end(). The framebuffers refer to the views
 * of one particular swapchain, so they can be dropped and made again on their own, while the
 * render pass depends only on the overlay format and may stay as long as that format does.
 */
#include "graphics/render/swapchain_overlay.hpp"

#include "foundation/vk_check.hpp"
#include "graphics/gpu/overlay_render_pass.hpp"

namespace velmora::graphics {

using foundation::vk_check;

void SwapchainOverlay::create(VkDevice device, const Swapchain& swapchain) {
  device_ = device;
  // The same pass the GUI built its pipeline against, so the two are compatible.
  render_pass_ = create_overlay_render_pass(device_, swapchain.overlay_format);
  create_framebuffers(swapchain);
}

// Appends in the order of `swapchain.images`, so that framebuffer i belongs to image i, as begin()
// expects. The list must be empty beforehand, or old entries would keep the low indices.
void SwapchainOverlay::create_framebuffers(const Swapchain& swapchain) {
  for (const auto& image : swapchain.images) {
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = render_pass_;
    info.attachmentCount = 1;
    info.pAttachments = &image.overlay_view;
    info.width = image.extent.width;
    info.height = image.extent.height;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    vk_check(vkCreateFramebuffer(device_, &info, nullptr, &framebuffer),
             "vkCreateFramebuffer(device_, &info, nullptr, &framebuffer)");
    framebuffers_.push_back(framebuffer);
  }
}

void SwapchainOverlay::destroy_framebuffers() {
  for (VkFramebuffer framebuffer : framebuffers_) vkDestroyFramebuffer(device_, framebuffer, nullptr);
  framebuffers_.clear();
}

void SwapchainOverlay::destroy() {
  destroy_framebuffers();
  if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, render_pass_, nullptr);
  render_pass_ = VK_NULL_HANDLE;
}

void SwapchainOverlay::begin(VkCommandBuffer cmd, uint32_t image_index, VkExtent2D extent) const {
  VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  info.renderPass = render_pass_;
  // An index without a framebuffer throws std::out_of_range here.
  info.framebuffer = framebuffers_.at(image_index);
  info.renderArea = {{0, 0}, extent};
  vkCmdBeginRenderPass(cmd, &info, VK_SUBPASS_CONTENTS_INLINE);
}

void SwapchainOverlay::end(VkCommandBuffer cmd) const { vkCmdEndRenderPass(cmd); }

}  // namespace velmora::graphics
