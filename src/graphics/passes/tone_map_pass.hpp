#pragma once

#include <volk.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/pass_providers.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// The last pass of a frame: exposes "Scene Composed" by the average luminance
// and the camera settings, applies the chosen tone-mapping operator and the
// colour grading of HdrParams, and writes the displayable "Scene Final".
class ToneMapPass final : public RenderPass {
 public:
  ToneMapPass(std::shared_ptr<foundation::ImageInstance> scene_composed,
              std::shared_ptr<foundation::ImageInstance> scene_final,
              std::shared_ptr<foundation::ImageInstance> luminance_average, foundation::IGpu* gpu,
              HdrParamsProvider hdr_params_provider);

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
  HdrParamsProvider hdr_params_provider_;
};

}  // namespace velmora::graphics
