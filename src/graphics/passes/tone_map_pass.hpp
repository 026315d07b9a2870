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
// swapchain's non-linear colour space wants it.
class ToneMapPass final : public PipelinePass {
 public:
  ToneMapPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
              std::shared_ptr<foundation::ImageInstance> scene_final,
              std::shared_ptr<foundation::ImageInstance> luminance_average, foundation::IGpu* gpu,
              HdrParamsProvider hdr_params_provider);

  void execute(VkCommandBuffer cmd) override;

 private:
  HdrParamsProvider hdr_params_provider_;
};

}  // namespace velmora::graphics
