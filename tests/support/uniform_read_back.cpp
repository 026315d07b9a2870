/*
 * Copies the camera's uniform buffer out of mapped memory, first as raw bytes and then as a typed
 * record. uploaded_per_frame_data builds on uniform_bytes, so both go through the same barrier and
 * mapping.
 */
#include "support/uniform_read_back.hpp"

#include <gtest/gtest.h>
#include <volk.h>

#include <cstring>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_memory_allocator.hpp"

namespace velmora::testing {

std::vector<uint8_t> uniform_bytes(foundation::IGpu& gpu, const foundation::PerFrameDataBuffers& buffers) {
  const auto& buffer = buffers.uniform_buffer;
  gpu.immediateSubmit([](VkCommandBuffer cmd) {
    // Makes transfer writes submitted earlier visible to host reads; without it the mapped memory
    // might still show old contents.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                         nullptr);
  });
  void* mapped = nullptr;
  EXPECT_EQ(gpu.getAllocator()->map_memory(buffer->get_allocation(), &mapped), VK_SUCCESS);
  std::vector<uint8_t> bytes(sizeof(foundation::PerFrameData));
  std::memcpy(bytes.data(), mapped, bytes.size());
  gpu.getAllocator()->unmap_memory(buffer->get_allocation());
  return bytes;
}

foundation::PerFrameData uploaded_per_frame_data(foundation::IGpu& gpu,
                                                 const foundation::PerFrameDataBuffers& buffers) {
  foundation::PerFrameData data;
  // The temporary vector lives until the end of this statement, so its data outlasts the copy.
  std::memcpy(&data, uniform_bytes(gpu, buffers).data(), sizeof(foundation::PerFrameData));
  return data;
}

}  // namespace velmora::testing
