/*
 * Records a single image barrier with all commands and all memory reads and writes on both sides,
 * so callers give only the layouts and the subresource range.
 */
#include "support/image_barrier.hpp"

namespace velmora::testing {

// `from` must be the layout the range is in when the command executes, or
// VK_IMAGE_LAYOUT_UNDEFINED, which allows the old contents to be discarded.
void full_image_barrier(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                        VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // Ignored on both sides: the barrier transfers no queue family ownership.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = range;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace velmora::testing
