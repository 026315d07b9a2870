/*
 * Records the compute dispatch that sorts the pixels of the composed scene into the histogram
 * buffer. execute() takes the provider's parameters, replaces their size fields with the extent of
 * the image bound at 0.1, and sizes the dispatch by that same image, so the shader's bounds and
 * the workgroup count agree.
 */
#include "graphics/passes/luminance_histogram_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

LuminanceHistogramPass::LuminanceHistogramPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
                                               std::shared_ptr<foundation::BufferInstance> histogram_buffer,
                                               std::shared_ptr<foundation::ImageInstance> luminance_average,
                                               VkSampler nearest_sampler, foundation::IGpu* gpu,
                                               LuminanceParamsProvider luminance_params_provider)
    : PipelinePass("Luminance Histogram Pass", gpu) {
  PassBindings bindings;
  bindings
      .add_buffer_binding(0, 0, histogram_buffer, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 1, scene_composed, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 2, luminance_average, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT);
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(foundation::LuminanceParams)};
  bindings_ = std::move(bindings);

  build_compute_pipeline(pass_pipeline_, bindings_, "luminance_histogram.comp.spv");
  luminance_params_provider_ = std::move(luminance_params_provider);
}

void LuminanceHistogramPass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);

  // The shader bounds its work by the size of the image it reads, not by the configured window.
  foundation::LuminanceParams params = luminance_params_provider_();
  // Despite its name, output_image() serves here to look up an input: 0.1 is scene_composed, and
  // the numbers must follow the constructor's table.
  const foundation::ImageInstance& source = output_image(bindings_, 0, 1);
  const uint32_t width = source.extent.width;
  const uint32_t height = source.extent.height;
  // The product is formed in 32-bit integers and then converted: 1920 by 1080 gives 2073600, which
  // a float holds exactly. Above 16777216 pixels the float may round.
  params.num_pixels = static_cast<float>(width * height);
  params.width = static_cast<float>(width);
  params.height = static_cast<float>(height);
  push_compute_block(cmd, pass_pipeline_, params);
  dispatch_per_pixel(cmd, source);
}

}  // namespace velmora::graphics
