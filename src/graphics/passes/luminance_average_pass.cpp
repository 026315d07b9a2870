/*
 * Sets up and records one compute workgroup that takes the luminance histogram at 0.0 and writes
 * the average image at 0.1. The constructor builds the pipeline from the binding table, and
 * execute() binds it, pushes the provider's current parameters and dispatches.
 */
#include "graphics/passes/luminance_average_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

LuminanceAveragePass::LuminanceAveragePass(std::shared_ptr<foundation::ImageInstance> luminance_average,
                                           std::shared_ptr<foundation::BufferInstance> histogram_buffer,
                                           foundation::IGpu* gpu, LuminanceParamsProvider luminance_params_provider)
    : PipelinePass("Luminance Average Pass", gpu) {
  PassBindings bindings;
  bindings
      .add_buffer_binding(0, 0, histogram_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 1, luminance_average, VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT);
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(foundation::LuminanceParams)};
  bindings_ = std::move(bindings);

  // The table, push range included, must be complete by now, since the pipeline is built from it.
  build_compute_pipeline(pass_pipeline_, bindings_, "luminance_average.comp.spv");
  luminance_params_provider_ = std::move(luminance_params_provider);
}

void LuminanceAveragePass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  // Pushed as configured: the shader normalises by the counted pixels, not by num_pixels.
  push_compute_block(cmd, pass_pipeline_, luminance_params_provider_());
  // The input is a fixed set of bins, so one workgroup does at any image size and a resize changes
  // nothing here.
  vkCmdDispatch(cmd, 1, 1, 1);
}

}  // namespace velmora::graphics
