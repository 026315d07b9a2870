/*
 * Keeps one descriptor set's descriptors in a buffer that the CPU fills and the GPU reads by
 * address. The constructor asks the driver for the layout's size and the offset of each binding,
 * then makes the buffer once at that size. The write methods touch no GPU memory: they check a
 * write against those offsets and counts and append it to a queue. Only update turns the queue
 * into descriptor bytes, so the views, samplers and buffers that a write names must still exist
 * when it runs.
 */
#include "foundation/descriptor_buffer_instance.hpp"

#include <fmt/core.h>

#include <stdexcept>

#include "foundation/vk_check.hpp"

namespace velmora::foundation {

namespace {

// The address bit is what vkGetBufferDeviceAddress requires. Both descriptor bits are set because
// one set may mix samplers with resources, and a combined image sampler is both at once.
constexpr VkBufferUsageFlags kDescriptorBufferUsage = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                                      VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT |
                                                      VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;

}  // namespace

DescriptorBufferInstance::DescriptorBufferInstance(IGpu* gpu, std::string name, VkDescriptorSetLayout layout,
                                                   const std::vector<VkDescriptorSetLayoutBinding>& bindings)
    : usage_(kDescriptorBufferUsage), gpu_(gpu), name_(std::move(name)) {
  if (gpu_ == nullptr) throw std::runtime_error("GPU instance cannot be null.");
  const VkDevice device = gpu_->getDevice();

  VkDeviceSize layout_size = 0;
  vkGetDescriptorSetLayoutSizeEXT(device, layout, &layout_size);
  // For example, a layout of 100 bytes with an offset alignment of 64 gives (100 + 63) & ~63 = 128
  // bytes.
  size_ = align_descriptor_buffer_size(layout_size, gpu_->getDescriptorBufferProperties().descriptorBufferOffsetAlignment);

  // The driver chooses where each binding lies, so the offsets are queried and not summed from
  // descriptor sizes. A binding left out of the list cannot be written later, even if the layout
  // has it.
  for (const VkDescriptorSetLayoutBinding& binding : bindings) {
    VkDeviceSize offset = 0;
    vkGetDescriptorSetLayoutBindingOffsetEXT(device, layout, binding.binding, &offset);
    // Both maps get the same keys, which check_fits relies on. Should a binding number repeat, the
    // first entry stays.
    binding_offsets_.try_emplace(binding.binding, offset);
    descriptor_counts_.try_emplace(binding.binding, binding.descriptorCount);
  }

  VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  buffer_info.size = size_;
  buffer_info.usage = usage_;
  buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  AllocationCreateInfo vma_alloc_info{};
  vma_alloc_info.usage = MemoryUsage::CpuToGpu;
  vma_alloc_info.flags = ALLOCATION_CREATE_MAPPED_BIT;
  vk_check(gpu_->getAllocator()->create_buffer(&buffer_info, &vma_alloc_info, &buffer_handle_, &allocation_, &info_),
           "vmaCreateBuffer(gpu_->getAllocator(), &buffer_info, &vma_alloc_info, &buffer_handle_, &allocation_, &info_)");
  gpu_->setDebugName(name_, VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(buffer_handle_));

  // The address can be asked for only once the buffer has memory bound to it, hence after
  // create_buffer.
  VkBufferDeviceAddressInfo address_info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  address_info.buffer = buffer_handle_;
  address_ = vkGetBufferDeviceAddress(device, &address_info);
}

// Descriptor sizes differ between devices, so they come from the device's properties. The result
// is also the stride between array elements of a binding, which update uses to place them.
VkDeviceSize DescriptorBufferInstance::get_descriptor_size(VkDescriptorType type) const {
  const VkPhysicalDeviceDescriptorBufferPropertiesEXT properties = gpu_->getDescriptorBufferProperties();
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER: return properties.samplerDescriptorSize;
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: return properties.combinedImageSamplerDescriptorSize;
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE: return properties.sampledImageDescriptorSize;
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: return properties.storageImageDescriptorSize;
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER: return properties.uniformTexelBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: return properties.storageTexelBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: return properties.uniformBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: return properties.storageBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT: return properties.inputAttachmentDescriptorSize;
    case VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR: return properties.accelerationStructureDescriptorSize;
    default: throw std::runtime_error("Descriptor type not implemented");
  }
}

VkDeviceSize DescriptorBufferInstance::binding_offset(uint32_t binding) const {
  const auto found = binding_offsets_.find(binding);
  if (found == binding_offsets_.end()) throw std::runtime_error("Invalid binding index.");
  return found->second;
}

void DescriptorBufferInstance::check_fits(uint32_t binding, uint64_t count, VkDeviceSize descriptor_size) const {
  const VkDeviceSize offset = binding_offset(binding);
  // The lookup cannot fail: binding_offset has already thrown for a binding that is in neither
  // map.
  const uint32_t declared = descriptor_counts_.at(binding);
  // Past its count a write would land in the next binding's descriptors.
  if (count > declared) {
    throw std::runtime_error(fmt::format("Descriptor write to binding {} of {}: {} descriptors for a binding of {}",
                                         binding, name_, count, declared));
  }
  // A type larger than the binding was made for would reach past the mapped block.
  const VkDeviceSize end = offset + count * descriptor_size;
  // Ending exactly at the buffer's end is allowed. With a binding at byte 64 of a 128-byte buffer,
  // two 32-byte descriptors end at 128 and pass, while two 64-byte ones end at 192 and are
  // refused.
  if (end > size_) {
    throw std::runtime_error(fmt::format("Descriptor write to binding {} of {}: ends at byte {} of a {}-byte buffer",
                                         binding, name_, end, size_));
  }
}

DescriptorBufferInstance& DescriptorBufferInstance::write_descriptors(uint32_t binding, VkDescriptorType type,
                                                                      const std::vector<VkDescriptorImageInfo>& infos) {
  // Called only for its throw, so that an unknown binding is reported before an unknown descriptor
  // type.
  binding_offset(binding);
  const VkDeviceSize descriptor_size = get_descriptor_size(type);
  check_fits(binding, infos.size(), descriptor_size);
  // All checks are done by now, so either every info is queued or none is. An empty list queues
  // nothing.
  for (uint32_t i = 0; i < infos.size(); ++i) {
    pending_writes_.push_back({type, descriptor_size, binding, i, {}, infos[i], 0});
  }
  return *this;
}

void DescriptorBufferInstance::write_buffer(uint32_t binding, VkDescriptorType type, VkDeviceAddress address,
                                            VkDeviceSize range) {
  binding_offset(binding);
  const VkDeviceSize descriptor_size = get_descriptor_size(type);
  check_fits(binding, 1, descriptor_size);
  VkDescriptorAddressInfoEXT buffer{VK_STRUCTURE_TYPE_DESCRIPTOR_ADDRESS_INFO_EXT};
  buffer.address = address;
  buffer.range = range;
  // Only texel buffer descriptors have a format; uniform and storage buffers leave it undefined.
  buffer.format = VK_FORMAT_UNDEFINED;
  pending_writes_.push_back({type, descriptor_size, binding, 0, buffer, {}, 0});
}

DescriptorBufferInstance& DescriptorBufferInstance::write_acceleration_structure(uint32_t binding,
                                                                                 VkDeviceAddress address) {
  binding_offset(binding);
  const VkDeviceSize descriptor_size = gpu_->getDescriptorBufferProperties().accelerationStructureDescriptorSize;
  check_fits(binding, 1, descriptor_size);
  pending_writes_.push_back(
      {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, descriptor_size, binding, 0, {}, {}, address});
  return *this;
}

void DescriptorBufferInstance::update() {
  const VkDevice device = gpu_->getDevice();
  // The GPU reads this memory directly, so changing it under running commands would change the
  // descriptors they use.
  vkDeviceWaitIdle(device);

  IMemoryAllocator* allocator = gpu_->getAllocator();
  unsigned char* descriptor_buf_ptr = nullptr;
  vk_check(allocator->map_memory(allocation_, reinterpret_cast<void**>(&descriptor_buf_ptr)),
           "vmaMapMemory(gpu_->getAllocator(), allocation_, reinterpret_cast<void**>(&descriptor_buf_ptr))");
  // A write that cannot be stored must not leave the memory mapped, nor block
  // every later update: the queue is emptied either way.
  struct Unmap {
    IMemoryAllocator* allocator;
    Allocation allocation;
    std::vector<DescriptorWrite>& queue;
    // This runs after a successful update too, so the next one does not store the same writes
    // again.
    ~Unmap() {
      allocator->unmap_memory(allocation);
      queue.clear();
    }
  } unmap{allocator, allocation_, pending_writes_};

  for (const DescriptorWrite& write : pending_writes_) {
    VkDescriptorGetInfoEXT info{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
    info.type = write.type;
    // The info points into the queue entry, which stays in place until the queue is cleared after
    // the loop. An acceleration structure is passed as its address by value instead.
    switch (write.type) {
      case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: info.data.pUniformBuffer = &write.buffer; break;
      case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: info.data.pStorageBuffer = &write.buffer; break;
      case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: info.data.pCombinedImageSampler = &write.image; break;
      case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: info.data.pStorageImage = &write.image; break;
      case VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR:
        info.data.accelerationStructure = write.acceleration_structure;
        break;
      // Writes queued ahead of this one are already stored when it throws; those behind it are
      // dropped with the queue.
      default: throw std::runtime_error("Unsupported descriptor type");
    }
    // Element 2 of a binding at offset 64 with 32-byte descriptors goes to byte 64 + 2 * 32 = 128.
    unsigned char* destination =
        descriptor_buf_ptr + binding_offset(write.binding) + write.array_element * write.descriptor_size;
    vkGetDescriptorEXT(device, &info, write.descriptor_size, destination);
  }
}

// The class has no destructor, so its owner must call this before dropping the object. Only the
// two handles are reset: address() and size() keep their old values, and the address must not be
// used afterwards.
void DescriptorBufferInstance::cleanup() {
  if (buffer_handle_ == VK_NULL_HANDLE && allocation_ == nullptr) return;
  gpu_->getAllocator()->destroy_buffer(buffer_handle_, allocation_);
  buffer_handle_ = VK_NULL_HANDLE;
  allocation_ = nullptr;
}

}  // namespace velmora::foundation
