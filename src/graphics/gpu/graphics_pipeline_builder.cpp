/*
 * Assembles the description of a Vulkan graphics pipeline from defaults and per-pass settings. The
 * constructor tags each nested struct and picks plain defaults, a pass then overwrites members and
 * fills the vectors, and build_create_info links everything into one create info. Counts and array
 * pointers are taken from the vectors in that last step, so a vector changed afterwards needs
 * another build_create_info call.
 */
#include "graphics/gpu/graphics_pipeline_builder.hpp"

#include "foundation/image_instance.hpp"

namespace velmora::graphics {

GraphicsPipelineBuilder::GraphicsPipelineBuilder() {
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
  input_assembly.primitiveRestartEnable = VK_FALSE;

  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  rasterization.cullMode = VK_CULL_MODE_NONE;
  rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;

  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Zero initialisation leaves the depth test off. A pass that enables it must also choose a
  // compare op, because with NEVER no fragment would pass.
  depth_stencil.depthCompareOp = VK_COMPARE_OP_NEVER;

  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.depthAttachmentFormat = VK_FORMAT_UNDEFINED;
  rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;

  dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  dynamic_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  color_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  pipeline.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
}

GraphicsPipelineBuilder& GraphicsPipelineBuilder::set_color_attachment_formats(
    const std::map<uint32_t, std::shared_ptr<foundation::ImageInstance>>& attachments) {
  for (const auto& [index, image] : attachments) {
    // Keys give the order, not the slot: entries under keys 0 and 2 become formats 0 and 1.
    // Repeated calls keep appending, and each image pointer must be non-null.
    color_attachment_formats.push_back(image->image_template.format);
  }
  return *this;
}

VkGraphicsPipelineCreateInfo GraphicsPipelineBuilder::build_create_info() {
  // Viewport and scissor are dynamic: only their counts go into the pipeline.
  viewport_state.viewportCount = 1;
  viewport_state.scissorCount = 1;

  color_blend.logicOpEnable = VK_FALSE;
  color_blend.logicOp = VK_LOGIC_OP_COPY;
  // Vulkan expects one blend state per color format. The two vectors are filled separately, so a
  // pass must keep their sizes equal.
  color_blend.attachmentCount = static_cast<uint32_t>(color_blend_attachments.size());
  color_blend.pAttachments = color_blend_attachments.data();

  dynamic_state.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
  dynamic_state.pDynamicStates = dynamic_states.data();

  rendering.colorAttachmentCount = static_cast<uint32_t>(color_attachment_formats.size());
  rendering.pColorAttachmentFormats = color_attachment_formats.data();

  // Dynamic rendering has no render pass object, so the attachment formats travel in this chained
  // struct.
  pipeline.pNext = &rendering;
  // Pipelines built with this flag take their descriptors from descriptor buffers, not from bound
  // descriptor sets.
  pipeline.flags = VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
  pipeline.pVertexInputState = &vertex_input;
  pipeline.pInputAssemblyState = &input_assembly;
  pipeline.pTessellationState = nullptr;
  pipeline.pViewportState = &viewport_state;
  pipeline.pRasterizationState = &rasterization;
  pipeline.pMultisampleState = &multisample;
  pipeline.pDepthStencilState = &depth_stencil;
  pipeline.pColorBlendState = &color_blend;
  pipeline.pDynamicState = &dynamic_state;
  return pipeline;
}

}  // namespace velmora::graphics
