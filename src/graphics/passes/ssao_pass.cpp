/*
 * Computes occlusion from depth, normals and a rotation pattern in one compute dispatch. The
 * constructor declares the sampled inputs and the storage image, then builds the pipeline from
 * them. Execution binds that pipeline, pushes parameters fetched at that moment and sizes the
 * dispatch by the output image.
 */
#include "graphics/passes/ssao_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

SsaoPass::SsaoPass(const std::shared_ptr<foundation::BufferInstance>& camera_buffer,
                   const std::shared_ptr<foundation::ImageInstance>& depth,
                   const std::shared_ptr<foundation::ImageInstance>& gbuffer_normals,
                   const std::shared_ptr<foundation::ImageInstance>& rotation_pattern,
                   const std::shared_ptr<foundation::ImageInstance>& ambient_occlusion, VkSampler nearest_sampler,
                   foundation::IGpu* gpu, SsaoParamsProvider ssao_params_provider)
    : PipelinePass("Ssao Pass", gpu) {
  constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
  PassBindings bindings;
  // The output is a storage image, a descriptor type that uses no sampler, hence VK_NULL_HANDLE in
  // the last binding.
  bindings.add_buffer_binding(0, 0, camera_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kCompute)
      .add_image_binding(1, 0, depth, nearest_sampler, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                         kCompute)
      .add_image_binding(1, 1, gbuffer_normals, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kCompute)
      .add_image_binding(1, 2, rotation_pattern, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kCompute)
      .add_image_binding(1, 3, ambient_occlusion, VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kCompute);
  bindings.push_constant_range = {kCompute, 0, sizeof(foundation::SsaoParams)};
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, "ssao_filter.comp.spv");
  ssao_params_provider_ = std::move(ssao_params_provider);
}

void SsaoPass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  push_compute_block(cmd, pass_pipeline_, ssao_params_provider_());
  // Set 1, binding 3 is the occlusion image declared in the constructor, so the two places must
  // change together. A 960 by 544 image gives 60 by 34 workgroups.
  dispatch_per_pixel(cmd, output_image(bindings_, 1, 3));
}

}  // namespace velmora::graphics
