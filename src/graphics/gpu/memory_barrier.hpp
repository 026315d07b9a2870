// Global memory barriers, recorded with synchronization2.
#pragma once

#include <volk.h>

namespace velmora::graphics {

// One memory barrier between the two scopes, alone in its dependency.
void record_memory_barrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                           VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access);

// Every command and memory access before it, against every one after it, in
// this and in later submissions to the queue.
void record_full_barrier(VkCommandBuffer cmd);

}  // namespace velmora::graphics
