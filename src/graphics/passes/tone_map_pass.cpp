#include "graphics/passes/tone_map_pass.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

ToneMapPass::ToneMapPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
                         std::shared_ptr<foundation::ImageInstance> scene_final,
                         std::shared_ptr<foundation::ImageInstance> luminance_average, foundation::IGpu* gpu,
                         HdrParamsProvider hdr_params_provider)
    : RenderPass("Tone Map Pass"), pass_pipeline_(gpu, name_) {
  // Binding 1 is unused: the shader keeps the numbers 0, 2 and 3.
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, scene_composed, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 2, luminance_average, VK_NULL_HANDLE, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 3, scene_final, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT);
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(foundation::HdrParams)};
  bindings_ = std::move(bindings);

  pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_COMPUTE);
  pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                           bindings_.image_array_bindings, bindings_.acceleration_structure_bindings);
  pass_pipeline_.add_shader("tone_mapping.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
  pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
  pass_pipeline_.create_compute_pipeline();
  hdr_params_provider_ = std::move(hdr_params_provider);
}

void ToneMapPass::execute(VkCommandBuffer cmd) {
  pass_pipeline_.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pass_pipeline_.pipeline());
  const foundation::HdrParams params = hdr_params_provider_();
  vkCmdPushConstants(cmd, pass_pipeline_.pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params),
                     &params);
  const auto& output = static_cast<const foundation::ImageInstance&>(*bindings_.find_image_binding(0, 3).resource);
  const auto groups = per_pixel_dispatch(output.extent);
  vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
}

}  // namespace velmora::graphics
