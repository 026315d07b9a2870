#pragma once

// The single-workgroup passes between culling and the meshlet passes: they
// turn the number of task commands that culling counted in each of its two
// lists into that list's indirect mesh-tasks arguments in "Group Count Storage
// Buffer", so the counts never leave the device. Both run
// "task_submit.comp.spv"; they differ in name only.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "graphics/passes/pipeline_pass.hpp"

namespace velmora::graphics {

// Bindings 0.5 task commands and 0.7 draw command count (read), 0.8 group
// count (write); no push constants; one workgroup.
class TaskSubmitPassBase : public PipelinePass {
 public:
  void execute(VkCommandBuffer cmd) override;


 protected:
  TaskSubmitPassBase(std::string name, const std::shared_ptr<foundation::BufferInstance>& task_commands,
                     const std::shared_ptr<foundation::BufferInstance>& draw_count,
                     const std::shared_ptr<foundation::BufferInstance>& group_count, foundation::IGpu* gpu);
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
