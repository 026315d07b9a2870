#pragma once

#include <volk.h>

#include <memory>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Lights every froxel of "Froxel Data 0" with the directional lights (through
// the shadow map), the point and the spot lights into "Light Scattering
// Texture": the light each cell sends towards the camera per unit of its
// extinction, pre-exposed for the metered average in "Luminance Average Value"
// as the lit scene is (foundation/pre_exposure.hpp), and the extinction.
class VolumetricLightingScatteringPass final : public PipelinePass {
 public:
  VolumetricLightingScatteringPass(const std::shared_ptr<foundation::BufferInstance>& camera_buffer,
                                   const std::shared_ptr<foundation::BufferInstance>& light_view_projections,
                                   const std::shared_ptr<foundation::BufferInstance>& directional_lights,
                                   const std::shared_ptr<foundation::BufferInstance>& point_lights,
                                   const std::shared_ptr<foundation::BufferInstance>& spot_lights,
                                   const std::shared_ptr<foundation::ImageInstance>& blue_noise,
                                   const std::shared_ptr<foundation::ImageInstance>& froxel_data,
                                   const std::shared_ptr<foundation::ImageInstance>& shadow_map,
                                   const std::shared_ptr<foundation::ImageInstance>& light_scattering,
                                   const std::shared_ptr<foundation::ImageInstance>& luminance_average,
                                   VkSampler nearest_sampler, VolumetricLightingParamsProvider params_provider,
                                   FrameNumberProvider frame_number_provider,
                                   PerFrameDataProvider per_frame_data_provider,
                                   LightCountProvider point_light_count_provider,
                                   LightCountProvider spot_light_count_provider, foundation::IGpu* gpu);

  // One invocation per froxel of the output volume: (width / 8, height / 8, depth) workgroups.
  void execute(VkCommandBuffer cmd) override;

 private:
  VolumetricLightingParamsProvider params_provider_;
  FrameNumberProvider frame_number_provider_;
  PerFrameDataProvider per_frame_data_provider_;
  LightCountProvider point_light_count_provider_;
  LightCountProvider spot_light_count_provider_;
};

}  // namespace velmora::graphics
