#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Filters "Light Scattering Texture" within each depth slice into "Light
// Scattering Filtered", or copies it when the configuration turns filtering off.
class VolumetricLightingSpatialFilterPass final : public PipelinePass {
 public:
  VolumetricLightingSpatialFilterPass(const std::shared_ptr<foundation::ImageInstance>& light_scattering,
                                      const std::shared_ptr<foundation::ImageInstance>& light_scattering_filtered,
                                      VkSampler linear_sampler, VolumetricLightingParamsProvider params_provider,
                                      foundation::IGpu* gpu);

  // One invocation per froxel of the output volume: (width / 8, height / 8, depth) workgroups.
  void execute(VkCommandBuffer cmd) override;

 private:
  VolumetricLightingParamsProvider params_provider_;
};

}  // namespace velmora::graphics
