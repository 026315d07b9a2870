#pragma once

#include <volk.h>

#include "foundation/i_memory_allocator.hpp"

namespace velmora::foundation {

struct AllocatedImage {
  VkImage image_handle = VK_NULL_HANDLE;
  VkImageView image_view = VK_NULL_HANDLE;
  Allocation allocation = nullptr;
};

struct AllocatedBuffer {
  VkBuffer buffer_handle = VK_NULL_HANDLE;
  Allocation allocation = nullptr;
  AllocationInfo info;  // as the allocator returned it at creation, mapped pointer included
  VkDeviceAddress address = 0;
};

// Shared by the ray-tracing system and the instance that wraps it; destroying
// the record releases nothing on the device.
struct AccelerationStructure {
  VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
  VkDeviceAddress address = 0;
};

}  // namespace velmora::foundation
