#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/pass_providers.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// Accumulates "Light Scattering Filtered" front to back along each froxel
// column into "Integrated Light Scattering Texture", which the lighting pass reads.
class VolumetricLightingIntegrationPass final : public RenderPass {
 public:
  VolumetricLightingIntegrationPass(const std::shared_ptr<foundation::ImageInstance>& light_scattering_filtered,
                                    const std::shared_ptr<foundation::ImageInstance>& integrated_scattering,
                                    VkSampler nearest_sampler, VolumetricLightingParamsProvider params_provider,
                                    FrameNumberProvider frame_number_provider,
                                    PerFrameDataProvider per_frame_data_provider, foundation::IGpu* gpu);

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  // One invocation per froxel column: (width / 8, height / 8, 1) workgroups.
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

 private:
  PassBindings bindings_;
  PassPipeline pass_pipeline_;
  VolumetricLightingParamsProvider params_provider_;
  FrameNumberProvider frame_number_provider_;
  PerFrameDataProvider per_frame_data_provider_;
};

}  // namespace velmora::graphics
