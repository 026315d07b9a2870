/*
 * Sets up and records the compute step that lights the froxel volume. The constructor spreads the
 * inputs over three descriptor sets: the camera alone, then the images, then the light buffers.
 * Each execute calls the five providers, packs their values with make_scattering_block and
 * dispatches over the output volume. That output is what the spatial filter reads next, so this
 * step has to run after the injection and before the filter.
 */
#include "graphics/passes/volumetric_lighting_scattering_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"
#include "graphics/passes/volumetric_push_blocks.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

VolumetricLightingScatteringPass::VolumetricLightingScatteringPass(
    const std::shared_ptr<foundation::BufferInstance>& camera_buffer,
    const std::shared_ptr<foundation::BufferInstance>& light_view_projections,
    const std::shared_ptr<foundation::BufferInstance>& directional_lights,
    const std::shared_ptr<foundation::BufferInstance>& point_lights,
    const std::shared_ptr<foundation::BufferInstance>& spot_lights,
    const std::shared_ptr<foundation::ImageInstance>& blue_noise,
    const std::shared_ptr<foundation::ImageInstance>& froxel_data,
    const std::shared_ptr<foundation::ImageInstance>& shadow_map,
    const std::shared_ptr<foundation::ImageInstance>& light_scattering,
    const std::shared_ptr<foundation::ImageInstance>& luminance_average, VkSampler nearest_sampler,
    VolumetricLightingParamsProvider params_provider, FrameNumberProvider frame_number_provider,
    PerFrameDataProvider per_frame_data_provider, LightCountProvider point_light_count_provider,
    LightCountProvider spot_light_count_provider, foundation::IGpu* gpu)
    : PipelinePass("Volumetric Lighting Scattering Pass", gpu) {
  constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
  constexpr VkDescriptorType kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  constexpr VkDescriptorType kStorageBuffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  PassBindings bindings;
  // The set and binding numbers are the contract with the shader. The five buffers share one C++
  // type, and so do the five images, so two swapped arguments would still compile and reach the
  // wrong slot. The output is the one image without a sampler, because a storage image descriptor
  // uses none.
  bindings.add_buffer_binding(0, 0, camera_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kCompute)
      .add_image_binding(1, 0, blue_noise, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(1, 1, froxel_data, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(1, 2, shadow_map, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(1, 3, light_scattering, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         kCompute)
      .add_image_binding(1, 4, luminance_average, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_buffer_binding(2, 0, light_view_projections, ResourceUsage::Read, kStorageBuffer, kCompute)
      .add_buffer_binding(2, 1, directional_lights, ResourceUsage::Read, kStorageBuffer, kCompute)
      .add_buffer_binding(2, 2, point_lights, ResourceUsage::Read, kStorageBuffer, kCompute)
      .add_buffer_binding(2, 3, spot_lights, ResourceUsage::Read, kStorageBuffer, kCompute);
  bindings.push_constant_range = {kCompute, 0, sizeof(VolumetricScatteringBlock)};
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, "volumetric_light_scattering.comp.spv");
  params_provider_ = std::move(params_provider);
  frame_number_provider_ = std::move(frame_number_provider);
  per_frame_data_provider_ = std::move(per_frame_data_provider);
  // Both count providers have the same type, so only the argument order tells point lights from
  // spot lights, here and in make_scattering_block.
  point_light_count_provider_ = std::move(point_light_count_provider);
  spot_light_count_provider_ = std::move(spot_light_count_provider);
}

void VolumetricLightingScatteringPass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  const foundation::VolumetricLightingParams params = params_provider_();
  const uint32_t frame = frame_number_provider_();
  const foundation::PerFrameData frame_data = per_frame_data_provider_();
  const uint32_t point_light_count = point_light_count_provider_();
  const uint32_t spot_light_count = spot_light_count_provider_();
  // Set 1, binding 3 is the light scattering volume bound for writing above. With 8 by 8 by 1
  // cells to a workgroup, a grid of 160 by 88 by 128 gives 20 by 11 by 128 workgroups. The integer
  // divisions drop remainders, so width and height should be multiples of 8.
  const VkExtent3D grid = output_image(bindings_, 1, 3).extent;
  push_compute_block(cmd, pass_pipeline_,
                     make_scattering_block(params, grid, frame, frame_data, point_light_count, spot_light_count));
  vkCmdDispatch(cmd, grid.width / 8, grid.height / 8, grid.depth);
}

}  // namespace velmora::graphics
