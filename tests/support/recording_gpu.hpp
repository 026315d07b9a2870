#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/i_gpu.hpp"

namespace velmora::testing {

// An IGpu that forwards everything to a real device and remembers the debug
// names given, by object type and handle, so that tests can check them. It can
// hand out another memory allocator or other descriptor sizes in place of the
// device's, and make immediate submissions fail as a lost device would.
class RecordingGpu final : public foundation::IGpu {
 public:
  explicit RecordingGpu(foundation::IGpu& gpu) : gpu_(gpu) {}

  VkInstance getInstance() const override { return gpu_.getInstance(); }
  VkDevice getDevice() const override { return gpu_.getDevice(); }
  foundation::IMemoryAllocator* getAllocator() const override {
    return allocator_ ? allocator_ : gpu_.getAllocator();
  }
  void substitute_allocator(foundation::IMemoryAllocator* allocator) { allocator_ = allocator; }
  VkQueue getGraphicsQueue() const override { return gpu_.getGraphicsQueue(); }
  uint32_t getGraphicsQueueFamily() const override { return gpu_.getGraphicsQueueFamily(); }
  VkSurfaceKHR getSurface() const override { return gpu_.getSurface(); }
  VkDebugUtilsMessengerEXT getDebugMessenger() const override { return gpu_.getDebugMessenger(); }
  VkPhysicalDevice getPhysicalDevice() const override { return gpu_.getPhysicalDevice(); }
  VkPhysicalDeviceProperties getPhysicalDeviceProperties() const override { return gpu_.getPhysicalDeviceProperties(); }
  VkPhysicalDeviceProperties2 getPhysicalDeviceProperties2() const override {
    return gpu_.getPhysicalDeviceProperties2();
  }
  VkPhysicalDeviceDescriptorBufferPropertiesEXT getDescriptorBufferProperties() const override {
    return descriptor_buffer_properties_ ? *descriptor_buffer_properties_ : gpu_.getDescriptorBufferProperties();
  }
  // Reports these properties in place of the device's (descriptor sizes another device might have).
  void substitute_descriptor_buffer_properties(const VkPhysicalDeviceDescriptorBufferPropertiesEXT& properties) {
    descriptor_buffer_properties_ = properties;
  }
  VkPhysicalDeviceAccelerationStructurePropertiesKHR getAccelerationStructureProperties() const override {
    return gpu_.getAccelerationStructureProperties();
  }
  void setDebugName(std::string_view name, VkObjectType type, uint64_t handle) override {
    gpu_.setDebugName(name, type, handle);
    names_[{type, handle}] = std::string(name);
  }
  void immediateSubmit(std::function<void(VkCommandBuffer)> function) override {
    if (fail_submissions_) throw std::runtime_error("immediate submission failed (test)");
    gpu_.immediateSubmit(std::move(function));
  }
  void fail_submissions(bool fail) { fail_submissions_ = fail; }

  // The last name given to the object, or "" if none.
  template <typename Handle>
  std::string name_of(VkObjectType type, Handle handle) const {
    const auto found = names_.find({type, reinterpret_cast<uint64_t>(handle)});
    return found == names_.end() ? std::string() : found->second;
  }

 private:
  foundation::IGpu& gpu_;
  foundation::IMemoryAllocator* allocator_ = nullptr;
  std::optional<VkPhysicalDeviceDescriptorBufferPropertiesEXT> descriptor_buffer_properties_;
  bool fail_submissions_ = false;
  std::map<std::pair<VkObjectType, uint64_t>, std::string> names_;
};

}  // namespace velmora::testing
