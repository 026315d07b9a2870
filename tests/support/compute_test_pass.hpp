#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::testing {

// A compute pass built the way the engine's passes are: bindings, descriptor
// buffers, one shader from build/shaders/test/, pipeline layout, pipeline.
// Its push constants come from `push_constants` (the range covers them), and
// it dispatches `groups`, or one group per 16 by 16 tile of the image bound
// at `output` (set, binding).
class ComputeTestPass final : public graphics::RenderPass {
 public:
  struct Setup {
    std::string name;
    std::string shader;  // file name under build/shaders/test/
    graphics::PassBindings bindings;
    std::vector<unsigned char> push_constants;
    std::optional<std::array<uint32_t, 2>> output;
    std::optional<std::array<uint32_t, 3>> groups;
  };

  ComputeTestPass(foundation::IGpu* gpu, Setup setup);

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

  graphics::PassPipeline& pass_pipeline() { return pass_pipeline_; }
  // Replaced bytes are pushed from the next record on.
  std::vector<unsigned char> push_constants;

 private:
  graphics::PassBindings bindings_;
  graphics::PassPipeline pass_pipeline_;
  std::optional<std::array<uint32_t, 2>> output_;
  std::optional<std::array<uint32_t, 3>> groups_;
};

}  // namespace velmora::testing
