#pragma once

#include <cstdint>
#include <string>

#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"

namespace velmora::graphics {

// The pipeline objects of a compute pass from its declarations, in the order
// every pass builds them: compute bind point, descriptor buffers, the shader,
// the pipeline layout with the declared push range, the compute pipeline.
void build_compute_pipeline(PassPipeline& pipeline, const PassBindings& bindings, const std::string& shader_file);

// The image of a pass's output binding; throws "Resource binding not found".
const foundation::ImageInstance& output_image(const PassBindings& bindings, uint32_t set, uint32_t binding);

// Binds the pass's descriptor buffers, then its pipeline.
void bind_compute_pass(VkCommandBuffer cmd, PassPipeline& pipeline);
// The same with another pipeline of the same layout in place of the pass's own.
void bind_compute_pass(VkCommandBuffer cmd, PassPipeline& pipeline, VkPipeline variant);

// Pushes a whole block to the compute stage.
template <typename Block>
void push_compute_block(VkCommandBuffer cmd, const PassPipeline& pipeline, const Block& block) {
  vkCmdPushConstants(cmd, pipeline.pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Block), &block);
}

// One workgroup per 16 by 16 pixel tile of the output image.
void dispatch_per_pixel(VkCommandBuffer cmd, const foundation::ImageInstance& output);

}  // namespace velmora::graphics
