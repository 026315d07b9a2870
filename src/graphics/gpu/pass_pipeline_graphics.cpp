// The graphics half of PassPipeline: pipeline creation from a
// GraphicsPipelineBuilder's create info, and dynamic rendering.
#include <stdexcept>

#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "foundation/vk_check.hpp"

namespace velmora::graphics {

using foundation::vk_check;

using foundation::ImageInstance;

// Completes the caller's create info with the stages and layout held here, then creates the
// pipeline. The pipeline layout must have been created before, and the shaders added.
void PassPipeline::create_graphics_pipeline(VkGraphicsPipelineCreateInfo& info,
                                            const std::vector<VkShaderStageFlagBits>& required_stages) {
  for (const VkShaderStageFlagBits stage : required_stages) {
    // Checks all required stages before `info` is touched, so a missing one leaves it unchanged.
    if (!shader_stages_.contains(stage)) throw std::runtime_error("Missing shader stage");
  }
  std::vector<VkPipelineShaderStageCreateInfo> stages;
  // Every added stage goes in, not just the required ones: if only vertex is required but a
  // fragment shader was added, both are used. The map's order is arbitrary, which is fine because
  // each entry names its own stage.
  for (const auto& [stage, stage_info] : shader_stages_) stages.push_back(stage_info);

  info.stageCount = static_cast<uint32_t>(stages.size());
  info.pStages = stages.data();
  info.layout = pipeline_layout_;
  const VkGraphicsPipelineCreateInfo& pipeline_create_info = info;
  vk_check(vkCreateGraphicsPipelines(gpu_->getDevice(), VK_NULL_HANDLE, 1, &pipeline_create_info, nullptr, &pipeline_),
           "vkCreateGraphicsPipelines(gpu_->getDevice(), VK_NULL_HANDLE, 1, &pipeline_create_info, nullptr, &pipeline_)");
  // The stage array dies with this call; the caller's info must not point into it.
  info.stageCount = 0;
  info.pStages = nullptr;
  gpu_->setDebugName(std::string(name_) + " - Graphics Pipeline", VK_OBJECT_TYPE_PIPELINE,
                     reinterpret_cast<uint64_t>(pipeline_));
  destroy_shader_modules();
}

// Walks the pNext chain through VkBaseInStructure, whose sType and pNext lead every chained
// struct, and stops at the first match. Without a match the members keep their values, initially 0
// and UNDEFINED, with which begin_rendering rejects any attachment. It therefore has to run before
// begin_rendering.
void PassPipeline::copy_rendering_formats(const VkGraphicsPipelineCreateInfo& info) {
  for (auto* next = static_cast<const VkBaseInStructure*>(info.pNext); next != nullptr; next = next->pNext) {
    if (next->sType != VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO) continue;
    const auto* rendering = reinterpret_cast<const VkPipelineRenderingCreateInfo*>(next);
    color_attachment_count_ = rendering->colorAttachmentCount;
    depth_attachment_format_ = rendering->depthAttachmentFormat;
    stencil_attachment_format_ = rendering->stencilAttachmentFormat;
    return;
  }
}

void PassPipeline::begin_rendering(VkCommandBuffer cmd,
                                   const std::map<uint32_t, std::shared_ptr<ImageInstance>>& color_attachments,
                                   const std::shared_ptr<ImageInstance>& depth_attachment,
                                   const std::optional<VkClearValue>& color_clear_value,
                                   const std::optional<VkClearDepthStencilValue>& depth_clear_value) {
  if (color_attachments.empty() && !depth_attachment) {
    throw std::runtime_error("At least one attachment must be provided!");
  }
  // An upper limit only: a pipeline declared with two colour attachments passes this check with
  // one.
  if (color_attachments.size() > color_attachment_count_) {
    throw std::runtime_error("Color attachment was not specified in Pipeline!");
  }
  if (depth_attachment && depth_attachment_format_ == VK_FORMAT_UNDEFINED) {
    throw std::runtime_error("Depth attachment was not specified in Pipeline!");
  }

  std::optional<VkExtent2D> extent;
  // The first attachment sets the extent and the others must equal it: 1920x1080 followed by
  // 960x540 throws.
  const auto take_extent = [&](const ImageInstance& image) {
    const VkExtent2D size{image.extent.width, image.extent.height};
    if (!extent) {
      extent = size;
    } else if (extent->width != size.width || extent->height != size.height) {
      throw std::runtime_error("Attachment dimensions mismatch!");
    }
  };

  std::vector<VkRenderingAttachmentInfo> color_infos;
  // The map key gives only the order. Keys 0 and 1 become colour attachments 0 and 1, while a gap
  // in the keys would shift the later ones down.
  for (const auto& [index, image] : color_attachments) {
    take_extent(*image);
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = image->image.image_view;
    // No transition happens here, so the image must really be in its tracked layout when these
    // commands execute.
    info.imageLayout = image->current_layout;
    info.resolveMode = VK_RESOLVE_MODE_NONE;
    // One clear value serves all colour attachments; without it their contents are kept.
    info.loadOp = color_clear_value ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (color_clear_value) info.clearValue = *color_clear_value;
    color_infos.push_back(info);
  }
  VkRenderingAttachmentInfo depth_info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  if (depth_attachment) {
    take_extent(*depth_attachment);
    depth_info.imageView = depth_attachment->image.image_view;
    depth_info.imageLayout = depth_attachment->current_layout;
    depth_info.resolveMode = VK_RESOLVE_MODE_NONE;
    depth_info.loadOp = depth_clear_value ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    depth_info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (depth_clear_value) depth_info.clearValue.depthStencil = *depth_clear_value;
  }

  VkRenderingInfo rendering_info{VK_STRUCTURE_TYPE_RENDERING_INFO};
  // The extent has a value here, since the first check guarantees at least one attachment.
  rendering_info.renderArea = {{0, 0}, *extent};
  rendering_info.layerCount = 1;
  rendering_info.viewMask = 0;
  rendering_info.colorAttachmentCount = static_cast<uint32_t>(color_infos.size());
  rendering_info.pColorAttachments = color_infos.empty() ? nullptr : color_infos.data();
  rendering_info.pDepthAttachment = depth_attachment ? &depth_info : nullptr;
  rendering_info.pStencilAttachment = nullptr;
  // The first command recorded, after all the checks that throw. Rendering stays open on return,
  // so the caller has to end it.
  vkCmdBeginRendering(cmd, &rendering_info);

  // Viewport and scissor take effect only if the pipeline declares them as dynamic state.
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent->width), static_cast<float>(extent->height),
                            0.0f, 1.0f};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  const VkRect2D scissor{{0, 0}, *extent};
  vkCmdSetScissor(cmd, 0, 1, &scissor);
}

}  // namespace velmora::graphics
