#pragma once

#include <volk.h>

#include <mutex>
#include <optional>
#include <unordered_set>

#include "foundation/i_memory_allocator.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::graphics {

enum MemoryAllocatorCreateFlagBits : uint32_t {
  // Buffers made with SHADER_DEVICE_ADDRESS get memory allocated with the device-address flag.
  MEMORY_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x20,
};

struct MemoryAllocatorCreateInfo {
  uint32_t flags = 0;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkInstance instance = VK_NULL_HANDLE;
};

// The memory type for a resource that accepts `type_bits`: every required flag,
// then as many preferred and as few unwanted flags as possible, the lowest index
// among equals. None when no type has the required flags.
std::optional<uint32_t> choose_memory_type(const VkPhysicalDeviceMemoryProperties& properties, uint32_t type_bits,
                                           const foundation::AllocationCreateInfo& info);

// One device-memory block per resource: allocation counts are small in this
// engine, so there is no sub-allocation. Memory still allocated when the
// allocator is destroyed is freed then.
class MemoryAllocator final : public foundation::IMemoryAllocator, foundation::NonCopyable<MemoryAllocator> {
 public:
  explicit MemoryAllocator(const MemoryAllocatorCreateInfo& info);
  ~MemoryAllocator() override;

  VkResult create_buffer(const VkBufferCreateInfo* buffer_info, const foundation::AllocationCreateInfo* allocation_info,
                         VkBuffer* buffer, foundation::Allocation* allocation,
                         foundation::AllocationInfo* info) override;
  VkResult create_image(const VkImageCreateInfo* image_info, const foundation::AllocationCreateInfo* allocation_info,
                        VkImage* image, foundation::Allocation* allocation, foundation::AllocationInfo* info) override;
  void destroy_buffer(VkBuffer buffer, foundation::Allocation allocation) override;
  void destroy_image(VkImage image, foundation::Allocation allocation) override;

  VkResult map_memory(foundation::Allocation allocation, void** data) override;
  void unmap_memory(foundation::Allocation allocation) override;

  foundation::AllocationInfo get_allocation_info(foundation::Allocation allocation) const override;
  VkMemoryPropertyFlags get_memory_properties(foundation::Allocation allocation) const override;

  // Allocations not yet freed.
  size_t live_allocation_count() const;

 private:
  VkResult allocate(const VkMemoryRequirements& requirements, const foundation::AllocationCreateInfo& info,
                    bool device_address, foundation::Allocation* allocation);
  void free(foundation::Allocation allocation);
  static void fill_info(foundation::Allocation allocation, foundation::AllocationInfo* info);

  VkDevice device_ = VK_NULL_HANDLE;
  bool buffer_device_address_ = false;
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  mutable std::mutex mutex_;
  std::unordered_set<foundation::Allocation> live_;
};

}  // namespace velmora::graphics
