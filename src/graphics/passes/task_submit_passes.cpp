/*
 * Writes the workgroup counts for an indirect mesh draw, with a list of task commands and a draw
 * count as inputs. The base class does all the work; the two derived passes run the same shader
 * and differ only in their name and the buffers handed to them.
 */
#include "graphics/passes/task_submit_passes.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

TaskSubmitPassBase::TaskSubmitPassBase(std::string name,
                                       const std::shared_ptr<foundation::BufferInstance>& task_commands,
                                       const std::shared_ptr<foundation::BufferInstance>& draw_count,
                                       const std::shared_ptr<foundation::BufferInstance>& group_count,
                                       foundation::IGpu* gpu)
    : PipelinePass(std::move(name), gpu) {
  constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
  constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  PassBindings bindings;
  // Task commands and group count keep the binding numbers 5 and 8 that they have in the meshlet
  // passes' geometry set, though here they sit in set 0.
  bindings.add_buffer_binding(0, 5, task_commands, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(0, 7, draw_count, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(0, 8, group_count, ResourceUsage::Write, kStorage, kCompute);
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, "task_submit.comp.spv");
}

void TaskSubmitPassBase::execute(VkCommandBuffer cmd) {
  // Only guards against a pass built without its output.
  static_cast<void>(bindings_.find_buffer_binding(0, 8));
  bind_compute_pass(cmd, pass_pipeline_);
  // A single workgroup runs whatever the number of draws. No push constants are set, so the shader
  // gets its inputs from the bound buffers.
  vkCmdDispatch(cmd, 1, 1, 1);
}

TaskSubmitDirectionalDepthPass::TaskSubmitDirectionalDepthPass(
    const std::shared_ptr<foundation::BufferInstance>& task_commands,
    const std::shared_ptr<foundation::BufferInstance>& draw_count,
    const std::shared_ptr<foundation::BufferInstance>& group_count, foundation::IGpu* gpu)
    : TaskSubmitPassBase("Task Submit Directional Depth Pass", task_commands, draw_count, group_count, gpu) {}

// The pipeline objects carry this name, which tells them apart from those of the directional depth
// pass.
TaskSubmitPass::TaskSubmitPass(const std::shared_ptr<foundation::BufferInstance>& task_commands,
                               const std::shared_ptr<foundation::BufferInstance>& draw_count,
                               const std::shared_ptr<foundation::BufferInstance>& group_count, foundation::IGpu* gpu)
    : TaskSubmitPassBase("Task Submit Pass", task_commands, draw_count, group_count, gpu) {}

}  // namespace velmora::graphics
