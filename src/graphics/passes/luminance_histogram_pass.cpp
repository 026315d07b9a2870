#include "graphics/passes/luminance_histogram_pass.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

LuminanceHistogramPass::LuminanceHistogramPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
                                               std::shared_ptr<foundation::BufferInstance> histogram_buffer,
                                               VkSampler nearest_sampler, foundation::IGpu* gpu,
                                               LuminanceParamsProvider luminance_params_provider)
    : RenderPass("Luminance Histogram Pass"), pass_pipeline_(gpu, name_) {
  PassBindings bindings;
  bindings
      .add_buffer_binding(0, 0, histogram_buffer, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 1, scene_composed, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT);
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(foundation::LuminanceParams)};
  bindings_ = std::move(bindings);

  pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_COMPUTE);
  pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                           bindings_.image_array_bindings, bindings_.acceleration_structure_bindings);
  pass_pipeline_.add_shader("luminance_histogram.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
  pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
  pass_pipeline_.create_compute_pipeline();
  luminance_params_provider_ = std::move(luminance_params_provider);
}

void LuminanceHistogramPass::execute(VkCommandBuffer cmd) {
  pass_pipeline_.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pass_pipeline_.pipeline());

  // The shader bounds its work by the size of the image it reads, not by the configured window.
  foundation::LuminanceParams params = luminance_params_provider_();
  const auto& source = static_cast<const foundation::ImageInstance&>(*bindings_.find_image_binding(0, 1).resource);
  const uint32_t width = source.extent.width;
  const uint32_t height = source.extent.height;
  params.num_pixels = static_cast<float>(width * height);
  params.width = static_cast<float>(width);
  params.height = static_cast<float>(height);
  vkCmdPushConstants(cmd, pass_pipeline_.pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params),
                     &params);

  const auto groups = per_pixel_dispatch(source.extent);
  vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
}

}  // namespace velmora::graphics
