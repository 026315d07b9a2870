#pragma once

#include <volk.h>

#include <cstdint>

namespace velmora::foundation {

// How the memory of a resource is used; picks the memory type together with the
// required property flags. The numbers are the ones configuration and records use.
enum class MemoryUsage : uint32_t {
  Unknown = 0,   // only the required and preferred flags decide
  GpuOnly = 1,   // device-local preferred
  CpuOnly = 2,   // host-visible and coherent required
  CpuToGpu = 3,  // host-visible and coherent required, device-local preferred
  Auto = 7,      // device-local, or host-visible when a host-access flag is given
};

using AllocationCreateFlags = uint32_t;

enum AllocationCreateFlagBits : AllocationCreateFlags {
  // Map the memory for the allocation's whole life; `AllocationInfo::mapped_data` holds the pointer.
  ALLOCATION_CREATE_MAPPED_BIT = 0x4,
  // The host writes the memory front to back and never reads it (with `Auto`: host-visible).
  ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x400,
  // The host reads and writes the memory in any order (with `Auto`: host-visible).
  ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x800,
};

struct AllocationCreateInfo {
  AllocationCreateFlags flags = 0;
  MemoryUsage usage = MemoryUsage::Unknown;
  VkMemoryPropertyFlags required_flags = 0;
  VkMemoryPropertyFlags preferred_flags = 0;
  uint32_t memory_type_bits = 0;  // 0: any type the resource accepts
};

// One device-memory block; opaque outside the allocator.
struct MemoryBlock;
using Allocation = MemoryBlock*;

// What the allocator reports about an allocation.
struct AllocationInfo {
  uint32_t memory_type = 0;
  VkDeviceMemory device_memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;        // bytes of the block, at least what the resource needs
  void* mapped_data = nullptr;  // set for persistently mapped allocations
};

// The engine's GPU memory allocator: one device-memory block per resource.
// Every operation is safe to call from several threads.
class IMemoryAllocator {
 public:
  virtual ~IMemoryAllocator() = default;

  // Creates the buffer, allocates and binds its memory. A zero size gives
  // VK_ERROR_INITIALIZATION_FAILED; on any failure nothing is left behind and the
  // out-handles are null. `info` may be null.
  virtual VkResult create_buffer(const VkBufferCreateInfo* buffer_info, const AllocationCreateInfo* allocation_info,
                                 VkBuffer* buffer, Allocation* allocation, AllocationInfo* info) = 0;
  virtual VkResult create_image(const VkImageCreateInfo* image_info, const AllocationCreateInfo* allocation_info,
                                VkImage* image, Allocation* allocation, AllocationInfo* info) = 0;
  // Either handle may be null.
  virtual void destroy_buffer(VkBuffer buffer, Allocation allocation) = 0;
  virtual void destroy_image(VkImage image, Allocation allocation) = 0;

  // Counted: the memory is mapped at the first map and unmapped at the last unmap
  // (never, for a persistently mapped allocation). Host-invisible memory gives
  // VK_ERROR_MEMORY_MAP_FAILED.
  virtual VkResult map_memory(Allocation allocation, void** data) = 0;
  virtual void unmap_memory(Allocation allocation) = 0;

  virtual AllocationInfo get_allocation_info(Allocation allocation) const = 0;
  // The property flags of the allocation's memory type.
  virtual VkMemoryPropertyFlags get_memory_properties(Allocation allocation) const = 0;
};

}  // namespace velmora::foundation
