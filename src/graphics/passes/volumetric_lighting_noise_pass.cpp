/*
 * Records one compute dispatch that fills the noise volume, after which a flag makes every later
 * execute return before it binds anything.
 */
#include "graphics/passes/volumetric_lighting_noise_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

namespace {
// The noise volume is 64 texels deep, one workgroup layer each.
constexpr uint32_t kNoiseDepth = 64;
}  // namespace

VolumetricLightingNoisePass::VolumetricLightingNoisePass(const std::shared_ptr<foundation::ImageInstance>& noise_volume,
                                                         foundation::IGpu* gpu)
    : PipelinePass("Volumetric Lighting Noise Pass", gpu) {
  PassBindings bindings;
  bindings.add_image_binding(0, 0, noise_volume, VK_NULL_HANDLE, foundation::ResourceUsage::Write,
                             VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT);
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, "volumetric_light_noise.comp.spv");
}

void VolumetricLightingNoisePass::execute(VkCommandBuffer cmd) {
  if (noise_generated_) return;
  bind_compute_pass(cmd, pass_pipeline_);
  const VkExtent3D extent = output_image(bindings_, 0, 0).extent;
  vkCmdDispatch(cmd, extent.width / 8, extent.height / 8, kNoiseDepth);
  // Set when the dispatch is recorded, not when the device has run it, so this command buffer has
  // to be submitted for the volume to be filled. Nothing here resets the flag.
  noise_generated_ = true;
}

}  // namespace velmora::graphics
