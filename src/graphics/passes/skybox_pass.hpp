#pragma once

#include <volk.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/pass_providers.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// Draws the sky into "Scene Skybox" with one 36-vertex cube draw, depth-tested
// (less or equal, no writes) against the G-buffer depth, so only pixels where
// no geometry was drawn get sky; the rest keep the clear value (0, 0, 0, 0).
// The pushed SkyboxParams choose between the atmosphere, lit by the first
// directional light, and the environment cube map.
class SkyboxPass final : public RenderPass {
 public:
  SkyboxPass(std::shared_ptr<foundation::BufferInstance> camera_buffer,
             std::shared_ptr<foundation::BufferInstance> directional_light_buffer,
             std::shared_ptr<foundation::ImageInstance> scene_lit,
             std::shared_ptr<foundation::ImageInstance> environment_map,
             std::shared_ptr<foundation::ImageInstance> scene_skybox,
             std::shared_ptr<foundation::ImageInstance> depth, VkSampler nearest_sampler,
             VkSampler cubemap_sampler, foundation::IGpu* gpu, SkyboxParamsProvider skybox_params_provider);

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

  const PassPipeline& pass_pipeline() const { return pass_pipeline_; }

 private:
  PassBindings bindings_;
  PassPipeline pass_pipeline_;
  SkyboxParamsProvider skybox_params_provider_;
};

}  // namespace velmora::graphics
