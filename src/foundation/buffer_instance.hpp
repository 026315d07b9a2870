#pragma once

#include <volk.h>

#include <cstddef>

#include "foundation/allocated_resources.hpp"
#include "foundation/buffer_template.hpp"
#include "foundation/i_memory_allocator.hpp"
#include "foundation/resource_instance.hpp"

namespace velmora::foundation {

// A made buffer with its memory and device address. Released only by the
// resource allocator's destroy_buffer.
class BufferInstance final : public ResourceInstance {
 public:
  BufferInstance(BufferTemplate&& buffer_template_in, AllocatedBuffer allocated);

  void accept(ResourceVisitor& visitor, ResourceUsage usage, VkShaderStageFlags stages,
              VkDescriptorType type) override {
    visitor.visit(*this, usage, stages, type);
  }

  Allocation get_allocation() const { return buffer.allocation; }

  // Maps the allocation, copies `size` bytes to the start of the buffer and
  // unmaps it. Bytes past the buffer's end are dropped.
  void copy_to_mapped(IMemoryAllocator* allocator, const void* data, size_t size) const;

  BufferTemplate buffer_template;
  AllocatedBuffer buffer;
  VkAccessFlags2 current_access = 0;
  VkPipelineStageFlags2 current_stage = 0;
};

}  // namespace velmora::foundation
