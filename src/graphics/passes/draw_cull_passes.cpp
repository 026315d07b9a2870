/*
 * Records compute culling over the mesh draws, writing task commands and a draw count. The base
 * class holds all the work: its constructor declares the bindings and builds the pipeline, and its
 * execute zeroes the count on the device, asks the provider how many draws there are, and
 * dispatches enough workgroups to cover them. The two derived passes differ only in name, shader
 * and whether they bind a material buffer. The count buffer is shared state, so the order of
 * barrier, fill, barrier and dispatch must be kept.
 */
#include "graphics/passes/draw_cull_passes.hpp"

#include <algorithm>

#include "foundation/gpu_records.hpp"
#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

namespace {

// Divisor for the dispatch size in execute. The shader's local size has to agree with it: a
// smaller one there would leave draws at the end unvisited.
constexpr uint32_t kDrawsPerWorkgroup = 64;
// Used both to declare the count buffer and to find it again in execute, so the two cannot drift
// apart.
constexpr uint32_t kCountSet = 1;
constexpr uint32_t kCountBinding = 7;

// Orders the count buffer's accesses around its fill, and nothing else.
void count_barrier(VkCommandBuffer cmd, VkBuffer count, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                   VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
  VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
  barrier.srcStageMask = src_stage;
  barrier.srcAccessMask = src_access;
  barrier.dstStageMask = dst_stage;
  barrier.dstAccessMask = dst_access;
  // Both families ignored means no queue ownership transfer, only ordering and memory visibility.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = count;
  barrier.offset = 0;
  barrier.size = VK_WHOLE_SIZE;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.bufferMemoryBarrierCount = 1;
  dependency.pBufferMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

// The provider's count, never more than the mesh-draw buffer holds.
uint32_t capped_draw_count(int provided, const foundation::BufferInstance& mesh_draws) {
  // The division drops a partial record at the end of the buffer, so the capacity counts whole
  // mesh draws only.
  const uint64_t capacity =
      std::min<uint64_t>(foundation::kMaxMeshDraws, mesh_draws.buffer_template.size / sizeof(foundation::MeshDraw));
  // Clamped as a signed 64-bit value, so a negative count becomes 0 instead of wrapping to a huge
  // unsigned one. With a capacity of 100, 130 gives 100 and -5 gives 0.
  return uint32_t(std::clamp<int64_t>(provided, 0, int64_t(capacity)));
}

}  // namespace

DrawCullPassBase::DrawCullPassBase(std::string name, const char* shader_file,
                                   const std::shared_ptr<foundation::BufferInstance>& camera,
                                   const std::shared_ptr<foundation::BufferInstance>& materials,
                                   const std::shared_ptr<foundation::BufferInstance>& task_commands,
                                   const std::shared_ptr<foundation::BufferInstance>& mesh_draws,
                                   const std::shared_ptr<foundation::BufferInstance>& draw_count, foundation::IGpu* gpu,
                                   MeshDrawCountProvider mesh_draw_count_provider)
    : PipelinePass(std::move(name), gpu) {
  constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
  constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  PassBindings bindings;
  bindings.add_buffer_binding(0, 0, camera, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kCompute);
  // Without materials, set 0, binding 1 is not declared at all, so a shader used that way must not
  // refer to it.
  if (materials) bindings.add_buffer_binding(0, 1, materials, ResourceUsage::Read, kStorage, kCompute);
  bindings.add_buffer_binding(1, 5, task_commands, ResourceUsage::Write, kStorage, kCompute)
      .add_buffer_binding(1, 6, mesh_draws, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(kCountSet, kCountBinding, draw_count, ResourceUsage::Write, kStorage, kCompute);
  // Starts at 0 and spans the whole block, matching the offset and size push_compute_block uses.
  bindings.push_constant_range = {kCompute, 0, sizeof(DrawCullPushConstants)};
  bindings_ = std::move(bindings);
  build_compute_pipeline(pass_pipeline_, bindings_, shader_file);
  mesh_draw_count_provider_ = std::move(mesh_draw_count_provider);
}

void DrawCullPassBase::execute(VkCommandBuffer cmd) {
  const auto& count_buffer =
      static_cast<const foundation::BufferInstance&>(*bindings_.find_buffer_binding(kCountSet, kCountBinding).resource);
  // Both chains share the count: each starts its own from zero on the device.
  // The frame graph's barrier before this pass leaves the count to compute
  // shaders; the fill is a transfer, so it waits for the compute shaders that
  // used the count last (the other chain's culling and task submission), and
  // this pass's culling waits for the fill.
  const VkBuffer count = count_buffer.buffer.buffer_handle;
  // Only writes are named as source access: earlier reads need just the execution dependency
  // before the fill overwrites the count.
  count_barrier(cmd, count, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  vkCmdFillBuffer(cmd, count, 0, VK_WHOLE_SIZE, 0);
  count_barrier(cmd, count, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);

  // The same buffer the shader reads, so the cap below follows what is really bound.
  const auto& mesh_draws =
      static_cast<const foundation::BufferInstance&>(*bindings_.find_buffer_binding(1, 6).resource);
  // The provider is asked at every recording, so the number of draws can change between frames
  // without rebuilding the pass.
  const uint32_t draw_count = capped_draw_count(mesh_draw_count_provider_(), mesh_draws);
  bind_compute_pass(cmd, pass_pipeline_);
  push_compute_block(cmd, pass_pipeline_, DrawCullPushConstants{draw_count, {0, 0, 0}});
  // Rounds up to whole workgroups: 130 draws give 193 / 64 = 3 groups, 64 give 127 / 64 = 1. The
  // last group may be partly filled, which is why the exact count is pushed as well. With 0 draws
  // no group runs, and the count stays at the zero filled above.
  vkCmdDispatch(cmd, (draw_count + kDrawsPerWorkgroup - 1) / kDrawsPerWorkgroup, 1, 1);
}

DrawCullDirectionalDepthPass::DrawCullDirectionalDepthPass(
    const std::shared_ptr<foundation::BufferInstance>& camera,
    const std::shared_ptr<foundation::BufferInstance>& materials,
    const std::shared_ptr<foundation::BufferInstance>& task_commands,
    const std::shared_ptr<foundation::BufferInstance>& mesh_draws,
    const std::shared_ptr<foundation::BufferInstance>& draw_count, foundation::IGpu* gpu,
    MeshDrawCountProvider mesh_draw_count_provider)
    : DrawCullPassBase("Draw Cull Directional Depth Pass", "draw_cull_depth.comp.spv", camera, materials,
                       task_commands, mesh_draws, draw_count, gpu, std::move(mesh_draw_count_provider)) {}

// Passes null for the materials, which makes the base leave that binding out.
DrawCullPass::DrawCullPass(const std::shared_ptr<foundation::BufferInstance>& camera,
                           const std::shared_ptr<foundation::BufferInstance>& task_commands,
                           const std::shared_ptr<foundation::BufferInstance>& mesh_draws,
                           const std::shared_ptr<foundation::BufferInstance>& draw_count, foundation::IGpu* gpu,
                           MeshDrawCountProvider mesh_draw_count_provider)
    : DrawCullPassBase("Draw Cull Pass", "draw_cull.comp.spv", camera, nullptr, task_commands, mesh_draws, draw_count,
                       gpu, std::move(mesh_draw_count_provider)) {}

}  // namespace velmora::graphics
