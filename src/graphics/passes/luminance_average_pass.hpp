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

// Reduces the luminance histogram with one workgroup to the average
// luminance, adapts the value kept in the 1 by 1 "Luminance Average Value"
// towards it by the frame time (time_coeff), and empties the bins. The
// histogram is an external resource, so this pass runs before the histogram
// pass of its frame and reads the previous frame's bins.
class LuminanceAveragePass final : public PipelinePass {
 public:
  LuminanceAveragePass(std::shared_ptr<foundation::ImageInstance> luminance_average,
                       std::shared_ptr<foundation::BufferInstance> histogram_buffer, foundation::IGpu* gpu,
                       LuminanceParamsProvider luminance_params_provider);

  void execute(VkCommandBuffer cmd) override;

 private:
  LuminanceParamsProvider luminance_params_provider_;
};

}  // namespace velmora::graphics
