#pragma once

#include <volk.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// Lays the sky over the lit scene: "Scene Composed" takes the sky where it was
// drawn (its alpha is the coverage) and the lit scene everywhere else.
class ComposeScenePass final : public RenderPass {
 public:
  ComposeScenePass(std::shared_ptr<foundation::ImageInstance> scene_lit,
                   std::shared_ptr<foundation::ImageInstance> scene_skybox,
                   std::shared_ptr<foundation::ImageInstance> scene_composed, foundation::IGpu* gpu);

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
};

}  // namespace velmora::graphics
