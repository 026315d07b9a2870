/*
 * Gives each buffer or image its own block of device memory, bound at offset 0, with no sharing
 * between resources. A create call makes the resource, asks for its requirements, picks a memory
 * type, allocates and binds; a failure on the way undoes the earlier steps. The set live_ holds
 * the blocks still owned, and mutex_ guards it together with the mapping state. Destroying a
 * resource takes its block out of the set and frees it, and the destructor frees the blocks left
 * over.
 */
#include "graphics/gpu/memory_allocator.hpp"

#include <bit>
#include <memory>

namespace velmora::foundation {

// What an Allocation handle points to. size, memory_type, properties and persistent are set before
// the handle is given out and then stay fixed; mapped and map_count change under the allocator's
// mutex.
struct MemoryBlock {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  uint32_t memory_type = 0;
  VkMemoryPropertyFlags properties = 0;
  void* mapped = nullptr;
  uint32_t map_count = 0;
  bool persistent = false;  // mapped for its whole life
};

}  // namespace velmora::foundation

namespace velmora::graphics {
namespace {

using foundation::Allocation;
using foundation::AllocationCreateInfo;
using foundation::MemoryUsage;

constexpr VkMemoryPropertyFlags kHostAccess =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// A type lacking a required flag is ruled out. Preferred flags that are missing and unwanted flags
// that are present only make a type less attractive.
struct TypeWish {
  VkMemoryPropertyFlags required = 0;
  VkMemoryPropertyFlags preferred = 0;
  VkMemoryPropertyFlags unwanted = 0;
};

// Starts from the caller's own flags, and the usage adds to them without removing any. Unknown
// adds none, so there the caller's flags decide.
TypeWish wish_for(const AllocationCreateInfo& info) {
  TypeWish wish{info.required_flags, info.preferred_flags, 0};
  const bool host_access = (info.flags & (foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT |
                                          foundation::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT)) != 0;
  switch (info.usage) {
    case MemoryUsage::Unknown: break;
    // Only a preference, so allocation still works when no allowed type is device local.
    case MemoryUsage::GpuOnly: wish.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
    case MemoryUsage::CpuOnly: wish.required |= kHostAccess; break;
    case MemoryUsage::CpuToGpu:
      wish.required |= kHostAccess;
      wish.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      break;
    // The host access flags decide: without them the memory should be device local and hidden from
    // the host. With them it must be host visible, and random access favours cached memory for
    // quick reads while sequential writes favour device-local memory.
    case MemoryUsage::Auto:
      if (!host_access) {
        wish.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        wish.unwanted |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
      } else {
        wish.required |= kHostAccess;
        const bool random = (info.flags & foundation::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT) != 0;
        wish.preferred |= random ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      }
      break;
  }
  // There is no flush operation: host-visible memory must also be coherent.
  if ((wish.required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) wish.required |= VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Protected memory needs protected resources; never pick it unasked.
  if ((wish.required & VK_MEMORY_PROPERTY_PROTECTED_BIT) == 0) wish.unwanted |= VK_MEMORY_PROPERTY_PROTECTED_BIT;
  return wish;
}

}  // namespace

// Returns the index of the cheapest allowed type, or nothing when no type has all required flags.
std::optional<uint32_t> choose_memory_type(const VkPhysicalDeviceMemoryProperties& properties, uint32_t type_bits,
                                           const AllocationCreateInfo& info) {
  // Zero means no restriction by the caller; otherwise a type must be allowed by both masks.
  if (info.memory_type_bits != 0) type_bits &= info.memory_type_bits;
  const TypeWish wish = wish_for(info);
  std::optional<uint32_t> best;
  int best_cost = 0;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if ((type_bits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
    if ((flags & wish.required) != wish.required) continue;
    // One point for each missing preferred flag and each unwanted one present. For Auto without
    // host access, a device-local type costs 0, one that is device local and host visible costs 1,
    // and one that is only host visible costs 2.
    const int cost = std::popcount(wish.preferred & ~flags) + std::popcount(wish.unwanted & flags);
    // The strict comparison keeps the lowest index on a tie.
    if (!best || cost < best_cost) {
      best = i;
      best_cost = cost;
    }
  }
  return best;
}

MemoryAllocator::MemoryAllocator(const MemoryAllocatorCreateInfo& info)
    : device_(info.device),
      buffer_device_address_((info.flags & MEMORY_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) != 0) {
  vkGetPhysicalDeviceMemoryProperties(info.physical_device, &memory_properties_);
}

MemoryAllocator::~MemoryAllocator() {
  std::lock_guard lock(mutex_);
  // free does not touch live_, so the loop's iterators stay valid; the set holds dangling pointers
  // until the clear below. Buffers and images are not tracked, so their owners must destroy them.
  for (Allocation allocation : live_) free(allocation);
  live_.clear();
}

// Leaves *allocation untouched on failure, which the create functions rely on: they set it to null
// beforehand and pass it on to the cleanup.
VkResult MemoryAllocator::allocate(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info,
                                   bool device_address, Allocation* allocation) {
  const auto type = choose_memory_type(memory_properties_, requirements.memoryTypeBits, info);
  if (!type) return VK_ERROR_FEATURE_NOT_PRESENT;

  VkMemoryAllocateFlagsInfo flags_info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
  // Vulkan demands this flag for memory bound to a buffer whose device address is used.
  flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
  VkMemoryAllocateInfo allocate_info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate_info.pNext = device_address ? &flags_info : nullptr;
  allocate_info.allocationSize = requirements.size;
  allocate_info.memoryTypeIndex = *type;

  // Owned by unique_ptr until the end, so the early returns release the block; the device memory
  // itself must be freed by hand if mapping fails.
  auto block = std::make_unique<foundation::MemoryBlock>();
  if (VkResult result = vkAllocateMemory(device_, &allocate_info, nullptr, &block->memory); result != VK_SUCCESS) {
    return result;
  }
  block->size = requirements.size;
  block->memory_type = *type;
  block->properties = memory_properties_.memoryTypes[*type].propertyFlags;
  // A mapped allocation in memory the host cannot see stays unmapped.
  const bool host_visible = (block->properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
  if ((info.flags & foundation::ALLOCATION_CREATE_MAPPED_BIT) != 0 && host_visible) {
    if (VkResult result = vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
        result != VK_SUCCESS) {
      vkFreeMemory(device_, block->memory, nullptr);
      return result;
    }
    block->persistent = true;
  }
  *allocation = block.release();
  // The lock covers just the insertion; the block is unknown to other threads before that. It is
  // released on return, so the caller's cleanup can lock again.
  std::lock_guard lock(mutex_);
  live_.insert(*allocation);
  return VK_SUCCESS;
}

// Takes no lock and does not erase from live_: callers hold the mutex and look after the set.
void MemoryAllocator::free(Allocation allocation) {
  if (allocation->mapped != nullptr) vkUnmapMemory(device_, allocation->memory);
  vkFreeMemory(device_, allocation->memory, nullptr);
  delete allocation;
}

void MemoryAllocator::fill_info(Allocation allocation, foundation::AllocationInfo* info) {
  if (info == nullptr) return;
  *info = {};
  if (allocation == nullptr) return;
  info->memory_type = allocation->memory_type;
  info->device_memory = allocation->memory;
  info->offset = 0;
  info->size = allocation->size;
  // A pointer obtained through map_memory is not reported, since it ends with the last
  // unmap_memory; a persistent one lasts as long as the block.
  info->mapped_data = allocation->persistent ? allocation->mapped : nullptr;
}

VkResult MemoryAllocator::create_buffer(const VkBufferCreateInfo* buffer_info,
                                        const AllocationCreateInfo* allocation_info, VkBuffer* buffer,
                                        Allocation* allocation, foundation::AllocationInfo* info) {
  *buffer = VK_NULL_HANDLE;
  *allocation = nullptr;
  fill_info(nullptr, info);
  // Vulkan forbids buffers of size zero, so this is refused before the driver sees it.
  if (buffer_info->size == 0) return VK_ERROR_INITIALIZATION_FAILED;

  if (VkResult result = vkCreateBuffer(device_, buffer_info, nullptr, buffer); result != VK_SUCCESS) {
    *buffer = VK_NULL_HANDLE;
    return result;
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
  // Both are needed: the allocator must have been created with the address flag and the buffer
  // must ask for that usage.
  const bool device_address =
      buffer_device_address_ && (buffer_info->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0;
  VkResult result = allocate(requirements, *allocation_info, device_address, allocation);
  if (result == VK_SUCCESS) result = vkBindBufferMemory(device_, *buffer, (*allocation)->memory, 0);
  if (result != VK_SUCCESS) {
    // Handles both failures: after a failed allocate the allocation is still null and just the
    // buffer goes, after a failed bind the block is in live_ and is freed too.
    destroy_buffer(*buffer, *allocation);
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    return result;
  }
  fill_info(*allocation, info);
  return VK_SUCCESS;
}

// Follows the same steps and cleanup as create_buffer. Device addresses exist for buffers only,
// hence the fixed false.
VkResult MemoryAllocator::create_image(const VkImageCreateInfo* image_info, const AllocationCreateInfo* allocation_info,
                                       VkImage* image, Allocation* allocation, foundation::AllocationInfo* info) {
  *image = VK_NULL_HANDLE;
  *allocation = nullptr;
  fill_info(nullptr, info);
  if (VkResult result = vkCreateImage(device_, image_info, nullptr, image); result != VK_SUCCESS) {
    *image = VK_NULL_HANDLE;
    return result;
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, *image, &requirements);
  VkResult result = allocate(requirements, *allocation_info, /*device_address=*/false, allocation);
  if (result == VK_SUCCESS) result = vkBindImageMemory(device_, *image, (*allocation)->memory, 0);
  if (result != VK_SUCCESS) {
    destroy_image(*image, *allocation);
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    return result;
  }
  fill_info(*allocation, info);
  return VK_SUCCESS;
}

void MemoryAllocator::destroy_buffer(VkBuffer buffer, Allocation allocation) {
  if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(device_, buffer, nullptr);
  if (allocation == nullptr) return;
  std::lock_guard lock(mutex_);
  // Erasing first makes live_ the judge of ownership: a handle that is not in the set is not
  // freed.
  if (live_.erase(allocation) != 0) free(allocation);
}

void MemoryAllocator::destroy_image(VkImage image, Allocation allocation) {
  if (image != VK_NULL_HANDLE) vkDestroyImage(device_, image, nullptr);
  if (allocation == nullptr) return;
  std::lock_guard lock(mutex_);
  if (live_.erase(allocation) != 0) free(allocation);
}

// Mappings are counted because Vulkan does not allow mapping memory that is already mapped. After
// two map_memory calls and one unmap_memory the count is 1 and the pointer still holds. The
// pointer refers to the start of the whole block.
VkResult MemoryAllocator::map_memory(Allocation allocation, void** data) {
  std::lock_guard lock(mutex_);
  *data = nullptr;
  if ((allocation->properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) return VK_ERROR_MEMORY_MAP_FAILED;
  if (allocation->mapped == nullptr) {
    if (VkResult result = vkMapMemory(device_, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->mapped);
        result != VK_SUCCESS) {
      // Keeps a failed attempt from looking like a valid mapping to the next call.
      allocation->mapped = nullptr;
      return result;
    }
  }
  ++allocation->map_count;
  *data = allocation->mapped;
  return VK_SUCCESS;
}

void MemoryAllocator::unmap_memory(Allocation allocation) {
  std::lock_guard lock(mutex_);
  if (allocation->map_count == 0) return;  // unbalanced: nothing is mapped through this count
  // A persistent block keeps its mapping when the count reaches zero; its pointer was handed out
  // through AllocationInfo and is released in free.
  if (--allocation->map_count == 0 && !allocation->persistent) {
    vkUnmapMemory(device_, allocation->memory);
    allocation->mapped = nullptr;
  }
}

foundation::AllocationInfo MemoryAllocator::get_allocation_info(Allocation allocation) const {
  std::lock_guard lock(mutex_);
  foundation::AllocationInfo info;
  fill_info(allocation, &info);
  return info;
}

VkMemoryPropertyFlags MemoryAllocator::get_memory_properties(Allocation allocation) const {
  // Needs no lock, as the properties do not change after allocate; the handle must still be live.
  return allocation == nullptr ? 0 : allocation->properties;
}

size_t MemoryAllocator::live_allocation_count() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

}  // namespace velmora::graphics
