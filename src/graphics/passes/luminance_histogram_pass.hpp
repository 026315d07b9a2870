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

// Counts the pixels of "Scene Composed" into the 256 bins of the luminance
// histogram buffer by log luminance: bin 0 holds the pixels darker than
// 2^min_log_lum, bins 1 to 255 the range from min_log_lum to max_log_lum.
// The bins accumulate; the average pass empties them after reading.
class LuminanceHistogramPass final : public RenderPass {
 public:
  LuminanceHistogramPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
                         std::shared_ptr<foundation::BufferInstance> histogram_buffer, VkSampler nearest_sampler,
                         foundation::IGpu* gpu, LuminanceParamsProvider luminance_params_provider);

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
  LuminanceParamsProvider luminance_params_provider_;
};

}  // namespace velmora::graphics
