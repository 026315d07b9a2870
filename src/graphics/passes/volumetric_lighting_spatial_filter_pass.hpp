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

// Filters "Light Scattering Texture" within each depth slice into "Light
// Scattering Filtered", or copies it when the configuration turns filtering off.
class VolumetricLightingSpatialFilterPass final : public RenderPass {
 public:
  VolumetricLightingSpatialFilterPass(const std::shared_ptr<foundation::ImageInstance>& light_scattering,
                                      const std::shared_ptr<foundation::ImageInstance>& light_scattering_filtered,
                                      VkSampler linear_sampler, VolumetricLightingParamsProvider params_provider,
                                      foundation::IGpu* gpu);

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  // One invocation per froxel of the output volume: (width / 8, height / 8, depth) workgroups.
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

 private:
  PassBindings bindings_;
  PassPipeline pass_pipeline_;
  VolumetricLightingParamsProvider params_provider_;
};

}  // namespace velmora::graphics
