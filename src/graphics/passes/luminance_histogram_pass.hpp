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

// Counts the pixels of "Scene Composed" into the 256 bins of the luminance
// histogram buffer by log luminance: bin 0 holds the pixels darker than
// 2^min_log_lum, bins 1 to 255 the range from min_log_lum to max_log_lum.
// The composed image is pre-exposed for the average in "Luminance Average
// Value", which the pass divides out, so that the bins count physical
// luminance. The bins accumulate; the average pass empties them after reading.
class LuminanceHistogramPass final : public PipelinePass {
 public:
  LuminanceHistogramPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
                         std::shared_ptr<foundation::BufferInstance> histogram_buffer,
                         std::shared_ptr<foundation::ImageInstance> luminance_average, VkSampler nearest_sampler,
                         foundation::IGpu* gpu, LuminanceParamsProvider luminance_params_provider);

  void execute(VkCommandBuffer cmd) override;

 private:
  LuminanceParamsProvider luminance_params_provider_;
};

}  // namespace velmora::graphics
