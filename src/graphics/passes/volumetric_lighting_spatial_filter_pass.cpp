/*
 * Sets up and records the compute step between scattering and integration. The constructor binds
 * the scattering volume through the linear sampler and the filtered volume as a storage image.
 * Each execute reads the parameters again and dispatches whether or not filtering is on, since the
 * switch travels in the push block and the integration needs the output filled either way.
 */
#include "graphics/passes/volumetric_lighting_spatial_filter_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"
#include "graphics/passes/volumetric_push_blocks.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

VolumetricLightingSpatialFilterPass::VolumetricLightingSpatialFilterPass(
    const std::shared_ptr<foundation::ImageInstance>& light_scattering,
    const std::shared_ptr<foundation::ImageInstance>& light_scattering_filtered, VkSampler linear_sampler,
    VolumetricLightingParamsProvider params_provider, foundation::IGpu* gpu)
    : PipelinePass("Volumetric Lighting Spatial Filter Pass", gpu) {
  constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, light_scattering, linear_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kCompute)
      .add_image_binding(0, 1, light_scattering_filtered, VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kCompute);
  bindings.push_constant_range = {kCompute, 0, sizeof(VolumetricSpatialFilterBlock)};
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, "volumetric_light_spatial_filter.comp.spv");
  params_provider_ = std::move(params_provider);
}

void VolumetricLightingSpatialFilterPass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  const foundation::VolumetricLightingParams params = params_provider_();
  // Taken from the output, set 0, binding 1, so the pushed grid and the dispatch match. Depth is
  // not divided because each workgroup covers a single slice.
  const VkExtent3D grid = output_image(bindings_, 0, 1).extent;
  push_compute_block(cmd, pass_pipeline_, make_spatial_filter_block(params, grid));
  vkCmdDispatch(cmd, grid.width / 8, grid.height / 8, grid.depth);
}

}  // namespace velmora::graphics
