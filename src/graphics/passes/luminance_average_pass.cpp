#include "graphics/passes/luminance_average_pass.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

LuminanceAveragePass::LuminanceAveragePass(std::shared_ptr<foundation::ImageInstance> luminance_average,
                                           std::shared_ptr<foundation::BufferInstance> histogram_buffer,
                                           foundation::IGpu* gpu, LuminanceParamsProvider luminance_params_provider)
    : RenderPass("Luminance Average Pass"), pass_pipeline_(gpu, name_) {
  PassBindings bindings;
  bindings
      .add_buffer_binding(0, 0, histogram_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 1, luminance_average, VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT);
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(foundation::LuminanceParams)};
  bindings_ = std::move(bindings);

  pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_COMPUTE);
  pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                           bindings_.image_array_bindings, bindings_.acceleration_structure_bindings);
  pass_pipeline_.add_shader("luminance_average.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
  pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
  pass_pipeline_.create_compute_pipeline();
  luminance_params_provider_ = std::move(luminance_params_provider);
}

void LuminanceAveragePass::execute(VkCommandBuffer cmd) {
  pass_pipeline_.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pass_pipeline_.pipeline());
  // Pushed as configured: the shader normalises by the counted pixels, not by num_pixels.
  const foundation::LuminanceParams params = luminance_params_provider_();
  vkCmdPushConstants(cmd, pass_pipeline_.pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params),
                     &params);
  vkCmdDispatch(cmd, 1, 1, 1);
}

}  // namespace velmora::graphics
