/*
 * Records global memory barriers into a command buffer with synchronization2; the full barrier is
 * the general one called with the widest stage and access masks on both sides.
 */
#include "graphics/gpu/memory_barrier.hpp"

namespace velmora::graphics {

void record_memory_barrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                           VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = src_stage;
  barrier.srcAccessMask = src_access;
  barrier.dstStageMask = dst_stage;
  barrier.dstAccessMask = dst_access;
  // Only a memory barrier is attached, so image layouts and queue ownership stay as they are.
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

void record_full_barrier(VkCommandBuffer cmd) {
  constexpr VkAccessFlags2 all_memory = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  record_memory_barrier(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, all_memory, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                        all_memory);
}

}  // namespace velmora::graphics
