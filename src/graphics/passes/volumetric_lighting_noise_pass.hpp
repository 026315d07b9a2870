#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// Fills the "Volumetric Noise Texture" once, in the first frame it records;
// later frames record nothing for it.
class VolumetricLightingNoisePass final : public RenderPass {
 public:
  VolumetricLightingNoisePass(const std::shared_ptr<foundation::ImageInstance>& noise_volume, foundation::IGpu* gpu);

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  // (width / 8, height / 8, 64) workgroups of 8 by 8 texels, once.
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

  bool noise_generated() const { return noise_generated_; }

 private:
  PassBindings bindings_;
  PassPipeline pass_pipeline_;
  bool noise_generated_ = false;
};

}  // namespace velmora::graphics
