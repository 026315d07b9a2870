/*
 * Sets up and records the compute step that turns the filtered scattering volume into the
 * integrated one. The constructor describes both images and the push block and builds the pipeline
 * from that description. Each execute calls the three providers, packs their values with
 * make_integration_block and dispatches over the width and height of the output volume. The pushed
 * grid and the dispatch share that one extent, so they cannot disagree.
 */
#include "graphics/passes/volumetric_lighting_integration_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"
#include "graphics/passes/volumetric_push_blocks.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

VolumetricLightingIntegrationPass::VolumetricLightingIntegrationPass(
    const std::shared_ptr<foundation::ImageInstance>& light_scattering_filtered,
    const std::shared_ptr<foundation::ImageInstance>& integrated_scattering, VkSampler nearest_sampler,
    VolumetricLightingParamsProvider params_provider, FrameNumberProvider frame_number_provider,
    PerFrameDataProvider per_frame_data_provider, foundation::IGpu* gpu)
    : PipelinePass("Volumetric Lighting Integration Pass", gpu) {
  constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, light_scattering_filtered, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kCompute)
      .add_image_binding(0, 1, integrated_scattering, VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kCompute);
  bindings.push_constant_range = {kCompute, 0, sizeof(VolumetricIntegrationBlock)};
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, "volumetric_light_integration.comp.spv");
  params_provider_ = std::move(params_provider);
  frame_number_provider_ = std::move(frame_number_provider);
  per_frame_data_provider_ = std::move(per_frame_data_provider);
}

void VolumetricLightingIntegrationPass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  const foundation::VolumetricLightingParams params = params_provider_();
  const uint32_t frame = frame_number_provider_();
  const foundation::PerFrameData frame_data = per_frame_data_provider_();
  // Set 0, binding 1 is the output as the constructor numbered it, and both places must change
  // together. The divisions below drop remainders, so width and height should be multiples of 8:
  // 160 by 88 columns give 20 by 11 workgroups.
  const VkExtent3D grid = output_image(bindings_, 0, 1).extent;
  push_compute_block(cmd, pass_pipeline_, make_integration_block(params, grid, frame, frame_data));
  // One workgroup deep: each invocation walks its whole column in order.
  vkCmdDispatch(cmd, grid.width / 8, grid.height / 8, 1);
}

}  // namespace velmora::graphics
