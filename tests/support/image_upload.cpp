/*
 * Fills an image with test texels through a temporary staging buffer and leaves it ready for
 * sampling in shaders. The image is moved to the transfer layout, copied into and moved to the
 * shader-read layout in one submission, after which its tracked state is set to match. Float
 * values can first be turned into bytes for half-float formats by half_texels.
 */
#include "support/image_upload.hpp"

#include <cstring>
#include <glm/gtc/packing.hpp>
#include <stdexcept>

#include "foundation/buffer_template.hpp"
#include "foundation/vk_check.hpp"

namespace velmora::testing {
namespace {

void transition(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // Covers mip level 0 of array layer 0 only, the same subresource that the copy writes.
  barrier.subresourceRange = {aspect, 0, 1, 0, 1};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace

void upload_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator, foundation::ImageInstance& image,
                  const std::vector<unsigned char>& texels) {
  // The buffer is exactly as large as `texels`, which must therefore hold every texel of the
  // copied extent in the image's own format.
  const auto staging = allocator.create_buffer(foundation::BufferTemplate(
      "Upload Staging", texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, foundation::MemoryUsage::CpuOnly, 0,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
  // The memory is host coherent, so the write needs no explicit flush before the submission.
  staging->copy_to_mapped(gpu.getAllocator(), texels.data(), texels.size());
  const VkImageAspectFlags aspect = image.image_template.aspect_flags;
  gpu.immediateSubmit([&](VkCommandBuffer cmd) {
    transition(cmd, image.image.image_handle, aspect, image.current_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Zero initialisation leaves the buffer offset, row length and image height at 0, which Vulkan
    // reads as tightly packed rows from the start of the buffer.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {aspect, 0, 0, 1};
    copy.imageExtent = image.extent;
    vkCmdCopyBufferToImage(cmd, staging->buffer.buffer_handle, image.image.image_handle,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    transition(cmd, image.image.image_handle, aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  });
  // Destroying the buffer here relies on immediateSubmit returning only once the copy has
  // finished.
  allocator.destroy_buffer(staging);
  // The barriers above do not touch the image's record, so it is updated by hand; a later upload
  // takes its old layout from here.
  image.current_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  image.current_access = 0;
  image.current_stage = 0;
}

std::vector<unsigned char> half_texels(const std::vector<float>& values) {
  std::vector<unsigned char> bytes(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) {
    // Each float becomes two bytes in host byte order: 1.0 packs to 0x3C00, stored as 00 3C on a
    // little-endian machine.
    const uint16_t half = glm::packHalf1x16(values[i]);
    std::memcpy(&bytes[i * 2], &half, 2);
  }
  return bytes;
}

}  // namespace velmora::testing
