#pragma once

#include <volk.h>

#include <memory>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Screen-space ambient occlusion, "ssao_filter.comp.spv": reads the G-buffer
// depth and normals and the camera record, writes the half-resolution
// "Ambient Occlusion Texture" that the lighting pass reads.
class SsaoPass final : public PipelinePass {
 public:
  SsaoPass(const std::shared_ptr<foundation::BufferInstance>& camera_buffer,
           const std::shared_ptr<foundation::ImageInstance>& depth,
           const std::shared_ptr<foundation::ImageInstance>& gbuffer_normals,
           const std::shared_ptr<foundation::ImageInstance>& rotation_pattern,
           const std::shared_ptr<foundation::ImageInstance>& ambient_occlusion, VkSampler nearest_sampler,
           foundation::IGpu* gpu, SsaoParamsProvider ssao_params_provider);

  // One workgroup per 16 by 16 tile of the occlusion texture.
  void execute(VkCommandBuffer cmd) override;

 private:
  SsaoParamsProvider ssao_params_provider_;
};

}  // namespace velmora::graphics
