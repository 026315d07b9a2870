#pragma once

#include <volk.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// The last pass of a frame: exposes "Scene Composed" by the average luminance
// and the camera settings, applies the chosen tone-mapping operator and the
// colour grading of HdrParams, and writes "Scene Final" sRGB-encoded, as the
// swapchain's non-linear colour space wants it, or linear where the swapchain's
// sRGB format encodes on the write (the encoding provider says which).
class ToneMapPass final : public PipelinePass {
 public:
  ToneMapPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
              std::shared_ptr<foundation::ImageInstance> scene_final,
              std::shared_ptr<foundation::ImageInstance> luminance_average, foundation::IGpu* gpu,
              HdrParamsProvider hdr_params_provider, SrgbEncodingProvider srgb_encoding_provider);

  void execute(VkCommandBuffer cmd) override;

  // The pushed block: the grading parameters, then whether to encode. The
  // shader's block aligns the flag to 16 bytes after HdrParams, as here.
  struct Push {
    foundation::HdrParams hdr;
    alignas(16) uint32_t encode_srgb = 1;
  };

 private:
  HdrParamsProvider hdr_params_provider_;
  SrgbEncodingProvider srgb_encoding_provider_;
};

}  // namespace velmora::graphics
