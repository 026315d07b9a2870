#pragma once

#include <volk.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Draws the sky into "Scene Skybox" with one 36-vertex draw at the far
// plane's depth, depth-tested (nearer or equal under the camera's depth
// order, no writes) against the G-buffer depth, so only pixels where no
// geometry was drawn get sky; the rest keep the clear value (0, 0, 0, 0).
// The pushed SkyboxParams choose between the atmosphere, lit by the first
// directional light, and the environment cube map. Like "Scene Lit", the sky
// is stored pre-exposed for the metered average in "Luminance Average Value".
class SkyboxPass final : public PipelinePass {
 public:
  SkyboxPass(std::shared_ptr<foundation::BufferInstance> camera_buffer,
             std::shared_ptr<foundation::BufferInstance> directional_light_buffer,
             std::shared_ptr<foundation::ImageInstance> scene_lit,
             std::shared_ptr<foundation::ImageInstance> environment_map,
             std::shared_ptr<foundation::ImageInstance> luminance_average,
             std::shared_ptr<foundation::ImageInstance> scene_skybox, std::shared_ptr<foundation::ImageInstance> depth,
             VkSampler nearest_sampler, VkSampler cubemap_sampler, foundation::IGpu* gpu,
             SkyboxParamsProvider skybox_params_provider, DepthOrderProvider depth_order_provider);

  void execute(VkCommandBuffer cmd) override;

 private:
  SkyboxParamsProvider skybox_params_provider_;
  DepthOrderProvider depth_order_provider_;
};

}  // namespace velmora::graphics
