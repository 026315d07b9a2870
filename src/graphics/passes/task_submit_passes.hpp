#pragma once

// The single-workgroup passes between culling and the meshlet passes: they
// turn the number of task commands that culling counted into the indirect
// mesh-tasks arguments in "Group Count Storage Buffer", so the count never
// leaves the device. Both run "task_submit.comp.spv"; they differ in name only.

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// Bindings 0.5 task commands and 0.7 draw command count (read), 0.8 group
// count (write); no push constants; one workgroup.
class TaskSubmitPassBase : public RenderPass {
 public:
  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

  const PassBindings& bindings() const { return bindings_; }

 protected:
  TaskSubmitPassBase(std::string name, const std::shared_ptr<foundation::BufferInstance>& task_commands,
                     const std::shared_ptr<foundation::BufferInstance>& draw_count,
                     const std::shared_ptr<foundation::BufferInstance>& group_count, foundation::IGpu* gpu);

 private:
  PassBindings bindings_;
  PassPipeline pass_pipeline_;
};

// The shadow chain's task submission.
class TaskSubmitDirectionalDepthPass final : public TaskSubmitPassBase {
 public:
  TaskSubmitDirectionalDepthPass(const std::shared_ptr<foundation::BufferInstance>& task_commands,
                                 const std::shared_ptr<foundation::BufferInstance>& draw_count,
                                 const std::shared_ptr<foundation::BufferInstance>& group_count, foundation::IGpu* gpu);
};

// The camera chain's task submission.
class TaskSubmitPass final : public TaskSubmitPassBase {
 public:
  TaskSubmitPass(const std::shared_ptr<foundation::BufferInstance>& task_commands,
                 const std::shared_ptr<foundation::BufferInstance>& draw_count,
                 const std::shared_ptr<foundation::BufferInstance>& group_count, foundation::IGpu* gpu);
};

}  // namespace velmora::graphics
