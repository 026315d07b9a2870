/*
 * Copies image levels and buffers from the device into CPU memory. Each read makes a temporary
 * host buffer, records a barrier and a copy in one immediate submission, then maps the buffer,
 * takes its bytes and destroys it. The bytes are read right after immediateSubmit returns, so the
 * copy has to be finished by then.
 */
#include "support/read_back.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/vk_check.hpp"
#include "support/image_barrier.hpp"

namespace velmora::testing {
namespace {

std::shared_ptr<foundation::BufferInstance> host_buffer(foundation::IResourceAllocator& allocator, VkDeviceSize size) {
  return allocator.create_buffer(foundation::BufferTemplate("Read-back Buffer", size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                            foundation::MemoryUsage::CpuOnly, 0, 0, 0));
}

// Consumes the buffer: the bytes are copied into the vector before the unmap, and the buffer is
// destroyed afterwards, so the caller must not use it again.
std::vector<unsigned char> take_bytes(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                      const std::shared_ptr<foundation::BufferInstance>& buffer, size_t size) {
  void* mapped = nullptr;
  foundation::vk_check(gpu.getAllocator()->map_memory(buffer->get_allocation(), &mapped), "read-back map");
  const auto* bytes = static_cast<const unsigned char*>(mapped);
  std::vector<unsigned char> result(bytes, bytes + size);
  gpu.getAllocator()->unmap_memory(buffer->get_allocation());
  allocator.destroy_buffer(buffer);
  return result;
}


}  // namespace

uint32_t texel_size(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_D32_SFLOAT: return 4;
    case VK_FORMAT_R8_UNORM: return 1;
    case VK_FORMAT_R16_SFLOAT: return 2;
    case VK_FORMAT_R16G16_SFLOAT: return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT: return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT: return 16;
    // An unlisted format throws, since a guessed size would give the host buffer the wrong length
    // for the copy.
    default: throw std::invalid_argument("texel_size: format " + std::to_string(format) + " not known to the tests");
  }
}

std::vector<unsigned char> read_back_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                           VkImage image, VkExtent3D extent, uint32_t bytes_per_texel, uint32_t level,
                                           uint32_t layer, VkImageLayout layout, VkImageAspectFlags aspect) {
  // Each level halves the size, rounding down but never below 1: a 64 x 16 x 1 image at level 5 is
  // 2 x 1 x 1.
  const VkExtent3D size{std::max(extent.width >> level, 1u), std::max(extent.height >> level, 1u),
                        std::max(extent.depth >> level, 1u)};
  const size_t bytes = size_t{size.width} * size.height * size.depth * bytes_per_texel;
  const auto buffer = host_buffer(allocator, bytes);
  const VkImageSubresourceRange range{aspect, level, 1, layer, 1};
  // Vulkan does not allow UNDEFINED as the new layout of a barrier, so such an image needs another
  // one to end in.
  const VkImageLayout back = layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_GENERAL : layout;
  gpu.immediateSubmit([&](VkCommandBuffer cmd) {
    full_image_barrier(cmd, image, range, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Row length and image height stay zero, which tells Vulkan that the rows in the buffer are
    // tightly packed; the byte count above relies on it.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {aspect, level, layer, 1};
    copy.imageExtent = size;
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer.buffer_handle, 1, &copy);
    // Going back to the starting layout keeps an instance's tracked layout true, as the instance
    // is passed as const and is not updated here.
    full_image_barrier(cmd, image, range, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, back);
  });
  return take_bytes(gpu, allocator, buffer, bytes);
}

std::vector<unsigned char> read_back_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                           const foundation::ImageInstance& image, uint32_t level, uint32_t layer,
                                           VkFormat format) {
  // Passing a format changes the texel size used for the byte count, not the image or its texels,
  // so it should have the same size per texel as the real one.
  const VkFormat used = format == VK_FORMAT_UNDEFINED ? image.image_template.format : format;
  return read_back_image(gpu, allocator, image.image.image_handle, image.extent, texel_size(used), level, layer,
                         image.current_layout, image.image_template.aspect_flags);
}

std::vector<unsigned char> read_back_buffer(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                            const foundation::BufferInstance& buffer) {
  const size_t bytes = buffer.buffer_template.size;
  const auto host = host_buffer(allocator, bytes);
  gpu.immediateSubmit([&](VkCommandBuffer cmd) {
    // A global memory barrier makes earlier writes from any stage visible to the copy, so shader
    // results written before this submission on the same queue are seen.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dependency);
    const VkBufferCopy copy{0, 0, bytes};
    vkCmdCopyBuffer(cmd, buffer.buffer.buffer_handle, host->buffer.buffer_handle, 1, &copy);
  });
  return take_bytes(gpu, allocator, host, bytes);
}

}  // namespace velmora::testing
