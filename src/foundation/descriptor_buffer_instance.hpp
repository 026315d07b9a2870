#pragma once

#include <volk.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/i_memory_allocator.hpp"

namespace velmora::foundation {

// A queued descriptor write; only the member of its kind is set.
struct DescriptorWrite {
  VkDescriptorType type;
  VkDeviceSize descriptor_size;
  uint32_t binding;
  uint32_t array_element;
  VkDescriptorAddressInfoEXT buffer;
  VkDescriptorImageInfo image;
  VkDeviceAddress acceleration_structure;
};

// Rounds `size` up to a multiple of `alignment`, a power of two.
constexpr VkDeviceSize align_descriptor_buffer_size(VkDeviceSize size, VkDeviceSize alignment) {
  return (size + alignment - 1) & ~(alignment - 1);
}

// The descriptors of one descriptor set, in host-visible memory that the GPU
// reads directly. Writes are queued and stored together by update. A write is
// refused when it would land past its binding's descriptors or past the buffer.
class DescriptorBufferInstance {
 public:
  // `bindings` are those `layout` was made from; their numbers and descriptor
  // counts bound the writes.
  DescriptorBufferInstance(IGpu* gpu, std::string name, VkDescriptorSetLayout layout,
                           const std::vector<VkDescriptorSetLayoutBinding>& bindings);
  DescriptorBufferInstance(const DescriptorBufferInstance&) = delete;
  DescriptorBufferInstance& operator=(const DescriptorBufferInstance&) = delete;

  // Bytes of one descriptor of `type` on this device.
  VkDeviceSize get_descriptor_size(VkDescriptorType type) const;

  // Every write throws "Invalid binding index." for a binding the set lacks, and
  // an error naming the binding when its descriptors would go past the
  // binding's descriptor count or the buffer's end; a refused write queues nothing.

  // One image descriptor per info, info i at array element i.
  DescriptorBufferInstance& write_descriptors(uint32_t binding, VkDescriptorType type,
                                              const std::vector<VkDescriptorImageInfo>& infos);
  // One buffer descriptor at array element 0.
  void write_buffer(uint32_t binding, VkDescriptorType type, VkDeviceAddress address, VkDeviceSize range);
  DescriptorBufferInstance& write_acceleration_structure(uint32_t binding, VkDeviceAddress address);

  // Waits for the device to be idle, then stores every queued write in queue order.
  void update();

  // Releases the buffer and its memory; the device must be idle. Later calls do nothing.
  void cleanup();

  VkDeviceAddress address() const { return address_; }
  VkBufferUsageFlags usage() const { return usage_; }
  VkDeviceSize size() const { return size_; }
  VkBuffer buffer() const { return buffer_handle_; }
  // The allocation as made: its memory stays mapped at info().mapped_data.
  const AllocationInfo& info() const { return info_; }
  const std::string& name() const { return name_; }
  const std::unordered_map<uint32_t, VkDeviceSize>& binding_offsets() const { return binding_offsets_; }
  const std::vector<DescriptorWrite>& pending_writes() const { return pending_writes_; }

 private:
  VkDeviceSize binding_offset(uint32_t binding) const;
  // Refuses `count` descriptors of `descriptor_size` bytes from array element 0
  // of `binding` when they do not fit the binding or the buffer.
  void check_fits(uint32_t binding, uint64_t count, VkDeviceSize descriptor_size) const;

  VkBuffer buffer_handle_ = VK_NULL_HANDLE;
  Allocation allocation_ = nullptr;
  AllocationInfo info_{};
  VkDeviceAddress address_ = 0;
  VkDeviceSize size_ = 0;
  VkBufferUsageFlags usage_;
  std::unordered_map<uint32_t, VkDeviceSize> binding_offsets_;
  std::unordered_map<uint32_t, uint32_t> descriptor_counts_;
  IGpu* gpu_;
  std::string name_;
  std::vector<DescriptorWrite> pending_writes_;
};

}  // namespace velmora::foundation
