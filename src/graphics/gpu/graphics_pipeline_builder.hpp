#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/non_copyable.hpp"

namespace velmora::foundation {
class ImageInstance;
}

namespace velmora::graphics {

// The fixed-function state of one graphics pipeline drawn with dynamic
// rendering. A pass sets the members it needs, then calls build_create_info.
// The create info points into the builder, which therefore must neither move
// nor be copied while the info is in use.
struct GraphicsPipelineBuilder : foundation::NonCopyable<GraphicsPipelineBuilder> {
  GraphicsPipelineBuilder();

  // Appends the template format of each attachment, in ascending index order.
  GraphicsPipelineBuilder& set_color_attachment_formats(
      const std::map<uint32_t, std::shared_ptr<foundation::ImageInstance>>& attachments);

  // Completes the create infos from the vectors. Stages and layout stay empty:
  // PassPipeline::create_graphics_pipeline fills them.
  VkGraphicsPipelineCreateInfo build_create_info();

  VkPipelineInputAssemblyStateCreateInfo input_assembly{};
  VkPipelineRasterizationStateCreateInfo rasterization{};
  std::vector<VkPipelineColorBlendAttachmentState> color_blend_attachments;
  // Zero samples is no valid state: every user sets rasterizationSamples.
  VkPipelineMultisampleStateCreateInfo multisample{};
  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  VkPipelineRenderingCreateInfo rendering{};
  std::vector<VkFormat> color_attachment_formats;
  std::vector<VkDynamicState> dynamic_states;
  VkPipelineDynamicStateCreateInfo dynamic_state{};
  VkPipelineViewportStateCreateInfo viewport_state{};
  VkPipelineColorBlendStateCreateInfo color_blend{};
  VkPipelineVertexInputStateCreateInfo vertex_input{};  // meshes are fetched by shaders: no vertex input
  VkGraphicsPipelineCreateInfo pipeline{};
};

}  // namespace velmora::graphics
