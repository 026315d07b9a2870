// WatchingAllocator: a device's memory allocator that watches the staging buffers and images it makes, and can refuse
// them.
#pragma once

#include <algorithm>
#include <functional>
#include <map>

#include "foundation/i_memory_allocator.hpp"

namespace velmora::testing {

// Forwards to the device's memory allocator, watching the staging buffers
// (buffers uploads copy from: transfer sources) and the images it makes; it
// can refuse the n-th of either, or the staging buffers that a test picks.
class WatchingAllocator final : public foundation::IMemoryAllocator {
 public:
  explicit WatchingAllocator(foundation::IMemoryAllocator& allocator) : allocator_(allocator) {}

  VkResult create_buffer(const VkBufferCreateInfo* buffer_info, const foundation::AllocationCreateInfo* allocation_info,
                         VkBuffer* buffer, foundation::Allocation* allocation,
                         foundation::AllocationInfo* info) override {
    const bool staging = (buffer_info->usage & VK_BUFFER_USAGE_TRANSFER_SRC_BIT) != 0;
    if (staging && ++staging_made == fail_staging_at) return VK_ERROR_OUT_OF_HOST_MEMORY;
    if (staging && refuse_staging && refuse_staging(buffer_info->size)) return VK_ERROR_OUT_OF_HOST_MEMORY;
    const VkResult result = allocator_.create_buffer(buffer_info, allocation_info, buffer, allocation, info);
    if (result == VK_SUCCESS && staging) {
      live_staging_[*buffer] = buffer_info->size;
      live_staging_bytes += buffer_info->size;
      staged_bytes += buffer_info->size;
      peak_staging_bytes = std::max(peak_staging_bytes, live_staging_bytes);
    }
    return result;
  }
  void destroy_buffer(VkBuffer buffer, foundation::Allocation allocation) override {
    if (const auto found = live_staging_.find(buffer); found != live_staging_.end()) {
      live_staging_bytes -= found->second;
      live_staging_.erase(found);
    }
    allocator_.destroy_buffer(buffer, allocation);
  }
  VkResult create_image(const VkImageCreateInfo* image_info, const foundation::AllocationCreateInfo* allocation_info,
                        VkImage* image, foundation::Allocation* allocation, foundation::AllocationInfo* info) override {
    if (++images_made == fail_image_at) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    const VkResult result = allocator_.create_image(image_info, allocation_info, image, allocation, info);
    live_images += result == VK_SUCCESS;
    return result;
  }
  void destroy_image(VkImage image, foundation::Allocation allocation) override {
    live_images -= image != VK_NULL_HANDLE;
    allocator_.destroy_image(image, allocation);
  }
  VkResult map_memory(foundation::Allocation allocation, void** data) override {
    return allocator_.map_memory(allocation, data);
  }
  void unmap_memory(foundation::Allocation allocation) override { allocator_.unmap_memory(allocation); }
  foundation::AllocationInfo get_allocation_info(foundation::Allocation allocation) const override {
    return allocator_.get_allocation_info(allocation);
  }
  VkMemoryPropertyFlags get_memory_properties(foundation::Allocation allocation) const override {
    return allocator_.get_memory_properties(allocation);
  }

  size_t fail_staging_at = 0;  // 1-based; 0 never
  size_t fail_image_at = 0;
  std::function<bool(VkDeviceSize)> refuse_staging;  // by size; empty refuses none
  size_t staging_made = 0;
  size_t images_made = 0;
  size_t live_images = 0;
  VkDeviceSize live_staging_bytes = 0;
  VkDeviceSize peak_staging_bytes = 0;
  VkDeviceSize staged_bytes = 0;  // all staging made, in bytes

 private:
  foundation::IMemoryAllocator& allocator_;
  std::map<VkBuffer, VkDeviceSize> live_staging_;
};

}  // namespace velmora::testing
