#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Accumulates "Light Scattering Filtered" front to back along each froxel
// column into "Integrated Light Scattering Texture", which the lighting pass reads.
class VolumetricLightingIntegrationPass final : public PipelinePass {
 public:
  VolumetricLightingIntegrationPass(const std::shared_ptr<foundation::ImageInstance>& light_scattering_filtered,
                                    const std::shared_ptr<foundation::ImageInstance>& integrated_scattering,
                                    VkSampler nearest_sampler, VolumetricLightingParamsProvider params_provider,
                                    FrameNumberProvider frame_number_provider,
                                    PerFrameDataProvider per_frame_data_provider, foundation::IGpu* gpu);

  // One invocation per froxel column: (width / 8, height / 8, 1) workgroups.
  void execute(VkCommandBuffer cmd) override;

 private:
  VolumetricLightingParamsProvider params_provider_;
  FrameNumberProvider frame_number_provider_;
  PerFrameDataProvider per_frame_data_provider_;
};

}  // namespace velmora::graphics
