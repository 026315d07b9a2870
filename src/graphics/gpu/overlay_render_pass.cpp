/*
 * Builds a render pass that draws over an image while keeping its pixels and its layout. The
 * function stores nothing: the returned handle belongs to the caller, who has to destroy it.
 */
#include "graphics/gpu/overlay_render_pass.hpp"

#include "foundation/vk_check.hpp"

namespace velmora::graphics {

VkRenderPass create_overlay_render_pass(VkDevice device, VkFormat format) {
  // LOAD is what keeps the earlier pixels; CLEAR or DONT_CARE would lose them. The image must
  // already be in COLOR_ATTACHMENT_OPTIMAL when the pass begins, because equal initial and final
  // layouts mean no transition takes place.
  const VkAttachmentDescription attachment{
      .flags = 0,
      .format = format,
      .samples = VK_SAMPLE_COUNT_1_BIT,
      .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
      .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
      .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
      .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
      .initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
      .finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
  };
  // Index 0 refers to the single entry of pAttachments below. The layout matches the initial one,
  // so the subpass adds no transition either.
  const VkAttachmentReference colour{.attachment = 0, .layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkSubpassDescription subpass{
      .flags = 0,
      .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
      .inputAttachmentCount = 0,
      .pInputAttachments = nullptr,
      .colorAttachmentCount = 1,
      .pColorAttachments = &colour,
      .pResolveAttachments = nullptr,
      .pDepthStencilAttachment = nullptr,
      .preserveAttachmentCount = 0,
      .pPreserveAttachments = nullptr,
  };
  // The overlay blends over what earlier commands wrote into the image.
  const VkSubpassDependency dependency{
      .srcSubpass = VK_SUBPASS_EXTERNAL,
      .dstSubpass = 0,
      .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
      .dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
      .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
      .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
      .dependencyFlags = 0,
  };
  // The create info points at the locals above, which only need to live until vkCreateRenderPass
  // returns.
  const VkRenderPassCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .attachmentCount = 1,
      .pAttachments = &attachment,
      .subpassCount = 1,
      .pSubpasses = &subpass,
      .dependencyCount = 1,
      .pDependencies = &dependency,
  };
  VkRenderPass render_pass = VK_NULL_HANDLE;
  foundation::vk_check(vkCreateRenderPass(device, &info, nullptr, &render_pass),
                       "vkCreateRenderPass(device, &info, nullptr, &render_pass)");
  return render_pass;
}

}  // namespace velmora::graphics
