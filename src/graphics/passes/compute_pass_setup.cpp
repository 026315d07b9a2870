#include "graphics/passes/compute_pass_setup.hpp"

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
  return static_cast<const foundation::ImageInstance&>(*bindings.find_image_binding(set, binding).resource);
}

void bind_compute_pass(VkCommandBuffer cmd, PassPipeline& pipeline) {
  pipeline.bind_descriptors(cmd, pipeline.bind_point());
  vkCmdBindPipeline(cmd, pipeline.bind_point(), pipeline.pipeline());
}

}  // namespace velmora::graphics
