/*
 * Carries a buffer's parameters from the code that wants one to the allocator that makes it,
 * without calling Vulkan itself. The finished BufferInstance takes the description over by move
 * and keeps it, so the requested values can still be read after creation.
 */
#pragma once

#include <volk.h>

#include <cstdint>
#include <string>

#include "foundation/i_memory_allocator.hpp"
#include "foundation/resource_template.hpp"

namespace velmora::foundation {

// Describes a buffer; callers give every member. The allocator adds the
// shader-device-address usage to every buffer.
class BufferTemplate : public ResourceTemplate {
 public:
  BufferTemplate(std::string template_name, uint64_t buffer_size, VkBufferUsageFlags buffer_usage,
                 MemoryUsage buffer_memory_usage, AllocationCreateFlags buffer_allocation_flags,
                 VkMemoryPropertyFlags buffer_required_flags, VkBufferCreateFlags buffer_create_flags)
      : ResourceTemplate(std::move(template_name)),
        size(buffer_size),
        usage(buffer_usage),
        memory_usage(buffer_memory_usage),
        allocation_flags(buffer_allocation_flags),
        required_flags(buffer_required_flags),
        create_flags(buffer_create_flags) {}

  // In bytes; BufferInstance::copy_to_mapped cuts longer copies down to it.
  uint64_t size;
  VkBufferUsageFlags usage;
  MemoryUsage memory_usage;
  AllocationCreateFlags allocation_flags;
  VkMemoryPropertyFlags required_flags;
  VkBufferCreateFlags create_flags;
};

}  // namespace velmora::foundation
