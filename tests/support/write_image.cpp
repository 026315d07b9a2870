/*
 * Uploads texels into an image through a staging buffer and converts between floats and the
 * half-float bytes such images hold. write_image also updates the layout, access and stage
 * recorded in the image, so later transitions start from its true state.
 */
#include "support/write_image.hpp"

#include <cstring>
#include <glm/gtc/packing.hpp>
#include <stdexcept>

#include "foundation/vk_check.hpp"
#include "support/image_barrier.hpp"

namespace velmora::testing {

// Fills mip level 0 only. The texels must be tightly packed in the image's own format, with a
// cubemap's six faces one after another.
void write_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator, foundation::ImageInstance& image,
                 const std::vector<unsigned char>& texels) {
  const auto staging = allocator.create_buffer(foundation::BufferTemplate(
      "Write-image Buffer", texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, foundation::MemoryUsage::CpuOnly, 0, 0,
      0));
  staging->copy_to_mapped(gpu.getAllocator(), texels.data(), texels.size());

  const bool depth = image.image_template.texture_type == foundation::TextureType::Depth;
  const VkImageLayout final_layout =
      depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  const uint32_t layers = image.image_template.image_type == foundation::ImageType::Cubemap ? 6 : 1;
  // The barriers span all mip levels although one is written, so the whole image ends in a single
  // layout.
  const VkImageSubresourceRange range{image.image_template.aspect_flags, 0, VK_REMAINING_MIP_LEVELS, 0, layers};
  const auto barrier = [&](VkCommandBuffer cmd, VkImageLayout from, VkImageLayout to) {
    full_image_barrier(cmd, image.image.image_handle, range, from, to);
  };

  gpu.immediateSubmit([&](VkCommandBuffer cmd) {
    // Starting from UNDEFINED works whatever the image's layout was, at the price of its old
    // contents, other mip levels included.
    barrier(cmd, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {image.image_template.aspect_flags, 0, 0, layers};
    copy.imageExtent = image.extent;
    vkCmdCopyBufferToImage(cmd, staging->buffer.buffer_handle, image.image.image_handle,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    barrier(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, final_layout);
  });
  // The copy reads from the staging buffer, so it has to outlive the submission.
  allocator.destroy_buffer(staging);
  image.current_layout = final_layout;
  // Deliberately broad: a later barrier built from this state waits for all earlier commands and
  // writes.
  image.current_access = VK_ACCESS_2_MEMORY_WRITE_BIT;
  image.current_stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
}

std::vector<unsigned char> half_texels(const std::vector<float>& values) {
  std::vector<unsigned char> bytes(values.size() * sizeof(uint16_t));
  for (size_t i = 0; i < values.size(); ++i) {
    const uint16_t half = glm::packHalf1x16(values[i]);
    // memcpy avoids writing a uint16_t through a byte pointer; two floats become four bytes in the
    // host's byte order.
    std::memcpy(bytes.data() + i * sizeof(uint16_t), &half, sizeof(half));
  }
  return bytes;
}

std::vector<float> floats_of_half_texels(const std::vector<unsigned char>& bytes) {
  std::vector<float> values(bytes.size() / sizeof(uint16_t));
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t half = 0;
    std::memcpy(&half, bytes.data() + i * sizeof(uint16_t), sizeof(half));
    values[i] = glm::unpackHalf1x16(half);
  }
  return values;
}

// The round trip gives the value a half-float target can hold, for exact comparisons: 0.1 becomes
// about 0.099976.
float to_half_precision(float value) { return glm::unpackHalf1x16(glm::packHalf1x16(value)); }

}  // namespace velmora::testing
