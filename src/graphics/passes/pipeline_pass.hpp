#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// What every pass holds after the base: the declarations its constructor
// builds and the pipeline objects made from them. The frame graph learns the
// pass's reads, writes and descriptor buffers from these alone.
class PipelinePass : public RenderPass {
 public:
  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  void cleanup() override { pass_pipeline_.cleanup(); }

  const PassBindings& bindings() const { return bindings_; }
  const PassPipeline& pass_pipeline() const { return pass_pipeline_; }

 protected:
  // Prints "Compiling Render Pass: <name>"; the pipeline objects carry the name.
  PipelinePass(std::string name, foundation::IGpu* gpu) : RenderPass(std::move(name)), pass_pipeline_(gpu, name_) {}

  PassBindings bindings_;
  PassPipeline pass_pipeline_;
};

}  // namespace velmora::graphics
