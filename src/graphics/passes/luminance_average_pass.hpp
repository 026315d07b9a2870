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

// Reduces the luminance histogram with one workgroup to the average
// luminance, adapts the value kept in the 1 by 1 "Luminance Average Value"
// towards it by the frame time (time_coeff), and empties the bins. The
// histogram is an external resource, so this pass runs before the histogram
// pass of its frame and reads the previous frame's bins.
class LuminanceAveragePass final : public RenderPass {
 public:
  LuminanceAveragePass(std::shared_ptr<foundation::ImageInstance> luminance_average,
                       std::shared_ptr<foundation::BufferInstance> histogram_buffer, foundation::IGpu* gpu,
                       LuminanceParamsProvider luminance_params_provider);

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
