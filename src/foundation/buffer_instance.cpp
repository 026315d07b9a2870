/*
 * Joins a buffer's description to its allocated memory and fills it from the CPU through a
 * short-lived mapping.
 */
#include "foundation/buffer_instance.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/vk_check.hpp"

namespace velmora::foundation {

// The base is initialised first, so the name is read before the template is moved from.
BufferInstance::BufferInstance(BufferTemplate&& buffer_template_in, AllocatedBuffer allocated)
    : ResourceInstance(buffer_template_in.name), buffer_template(std::move(buffer_template_in)), buffer(allocated) {}

void BufferInstance::copy_to_mapped(IMemoryAllocator* allocator, const void* data, size_t size) const {
  void* mapped_data = nullptr;
  vk_check(allocator->map_memory(get_allocation(), &mapped_data),
           "vmaMapMemory(allocator, get_allocation(), &mapped_data)");
  // Copying 300 bytes into a 256-byte buffer writes 256.
  const size_t count = static_cast<size_t>(std::min<uint64_t>(size, buffer_template.size));
  if (count != 0) std::memcpy(mapped_data, data, count);
  allocator->unmap_memory(get_allocation());
}

}  // namespace velmora::foundation
