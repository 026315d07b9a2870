#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Writes the participating medium of every froxel into "Froxel Data 0" from
// the height fog, the fog box and the noise volume.
class VolumetricLightingInjectionPass final : public PipelinePass {
 public:
  VolumetricLightingInjectionPass(const std::shared_ptr<foundation::ImageInstance>& blue_noise,
                                  const std::shared_ptr<foundation::ImageInstance>& noise_volume,
                                  const std::shared_ptr<foundation::ImageInstance>& froxel_data,
                                  VkSampler nearest_sampler, VolumetricLightingParamsProvider params_provider,
                                  FrameNumberProvider frame_number_provider,
                                  PerFrameDataProvider per_frame_data_provider, foundation::IGpu* gpu);

  // One invocation per froxel of the output volume: (width / 8, height / 8, depth) workgroups.
  void execute(VkCommandBuffer cmd) override;

 private:
  VolumetricLightingParamsProvider params_provider_;
  FrameNumberProvider frame_number_provider_;
  PerFrameDataProvider per_frame_data_provider_;
};

}  // namespace velmora::graphics
