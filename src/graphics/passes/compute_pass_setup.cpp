/*
 * Shared steps for compute passes: a pass's declared bindings are turned into pipeline objects
 * first, and recording then binds descriptors and pipeline and dispatches by the output image's
 * extent.
 */
#include "graphics/passes/compute_pass_setup.hpp"

#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

void build_compute_pipeline(PassPipeline& pipeline, const PassBindings& bindings, const std::string& shader_file) {
  pipeline.set_bind_point(VK_PIPELINE_BIND_POINT_COMPUTE);
  pipeline.create_descriptor_buffers(bindings.image_bindings, bindings.buffer_bindings, bindings.image_array_bindings,
                                     bindings.acceleration_structure_bindings);
  pipeline.add_shader(shader_file, VK_SHADER_STAGE_COMPUTE_BIT);
  pipeline.create_pipeline_layout(bindings.push_constant_range);
  pipeline.create_compute_pipeline();
}

const foundation::ImageInstance& output_image(const PassBindings& bindings, uint32_t set, uint32_t binding) {
  // The cast is unchecked at run time, so the set and binding must name an entry of the image
  // bindings.
  return static_cast<const foundation::ImageInstance&>(*bindings.find_image_binding(set, binding).resource);
}

void bind_compute_pass(VkCommandBuffer cmd, PassPipeline& pipeline) {
  bind_compute_pass(cmd, pipeline, pipeline.pipeline());
}

void bind_compute_pass(VkCommandBuffer cmd, PassPipeline& pipeline, VkPipeline variant) {
  // Descriptors come from the pass's own object whichever pipeline follows, so a variant has to
  // share its layout for them to stay valid.
  pipeline.bind_descriptors(cmd, pipeline.bind_point());
  vkCmdBindPipeline(cmd, pipeline.bind_point(), variant);
}

void dispatch_per_pixel(VkCommandBuffer cmd, const foundation::ImageInstance& output) {
  const auto groups = per_pixel_dispatch(output.extent);
  vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
}

}  // namespace velmora::graphics
