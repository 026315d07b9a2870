/*
 * Binds the composed scene and the average luminance for reading and the final image for writing,
 * then records one compute dispatch sized by the final image. The constructor fixes the bindings,
 * the push range and the pipeline. Each execute asks both providers again, so a changed setting
 * takes effect at the next recording without a new pipeline.
 */
#include "graphics/passes/tone_map_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

ToneMapPass::ToneMapPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
                         std::shared_ptr<foundation::ImageInstance> scene_final,
                         std::shared_ptr<foundation::ImageInstance> luminance_average, foundation::IGpu* gpu,
                         HdrParamsProvider hdr_params_provider, SrgbEncodingProvider srgb_encoding_provider)
    : PipelinePass("Tone Map Pass", gpu) {
  // Binding 1 is unused: the shader keeps the numbers 0, 2 and 3.
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, scene_composed, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 2, luminance_average, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 3, scene_final, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT);
  // The size includes the padding that the flag's 16-byte alignment brings: an HdrParams of 40
  // bytes would put encode_srgb at offset 48 and make Push 64 bytes.
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Push)};
  bindings_ = std::move(bindings);

  build_compute_pipeline(pass_pipeline_, bindings_, "tone_mapping.comp.spv");
  hdr_params_provider_ = std::move(hdr_params_provider);
  srgb_encoding_provider_ = std::move(srgb_encoding_provider);
}

void ToneMapPass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  Push push;
  push.hdr = hdr_params_provider_();
  push.encode_srgb = srgb_encoding_provider_() ? 1u : 0u;
  push_compute_block(cmd, pass_pipeline_, push);
  dispatch_per_pixel(cmd, output_image(bindings_, 0, 3));
}

}  // namespace velmora::graphics
