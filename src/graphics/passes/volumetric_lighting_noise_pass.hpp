#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"

namespace velmora::graphics {

// Fills the "Volumetric Noise Texture" once, in the first frame it records;
// later frames record nothing for it.
class VolumetricLightingNoisePass final : public PipelinePass {
 public:
  VolumetricLightingNoisePass(const std::shared_ptr<foundation::ImageInstance>& noise_volume, foundation::IGpu* gpu);

  // (width / 8, height / 8, 64) workgroups of 8 by 8 texels, once.
  void execute(VkCommandBuffer cmd) override;

  bool noise_generated() const { return noise_generated_; }

 private:
  bool noise_generated_ = false;
};

}  // namespace velmora::graphics
