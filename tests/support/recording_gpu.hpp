#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/i_gpu.hpp"

namespace velmora::testing {

// An IGpu that forwards every call to a real device and keeps the debug names
// given through it, so that tests can check what an object was named.
class RecordingGpu final : public foundation::IGpu {
 public:
  struct DebugName {
    std::string name;
    VkObjectType type;
    uint64_t handle;
  };

  explicit RecordingGpu(foundation::IGpu* inner) : inner_(inner) {}

  VkInstance getInstance() const override { return inner_->getInstance(); }
  VkDevice getDevice() const override { return inner_->getDevice(); }
  foundation::IMemoryAllocator* getAllocator() const override { return inner_->getAllocator(); }
  VkQueue getGraphicsQueue() const override { return inner_->getGraphicsQueue(); }
  uint32_t getGraphicsQueueFamily() const override { return inner_->getGraphicsQueueFamily(); }
  VkSurfaceKHR getSurface() const override { return inner_->getSurface(); }
  VkDebugUtilsMessengerEXT getDebugMessenger() const override { return inner_->getDebugMessenger(); }
  VkPhysicalDevice getPhysicalDevice() const override { return inner_->getPhysicalDevice(); }
  VkPhysicalDeviceProperties getPhysicalDeviceProperties() const override {
    return inner_->getPhysicalDeviceProperties();
  }
  VkPhysicalDeviceProperties2 getPhysicalDeviceProperties2() const override {
    return inner_->getPhysicalDeviceProperties2();
  }
  VkPhysicalDeviceDescriptorBufferPropertiesEXT getDescriptorBufferProperties() const override {
    return inner_->getDescriptorBufferProperties();
  }
  VkPhysicalDeviceAccelerationStructurePropertiesKHR getAccelerationStructureProperties() const override {
    return inner_->getAccelerationStructureProperties();
  }

  void setDebugName(std::string_view name, VkObjectType type, uint64_t handle) override {
    names_.push_back({std::string(name), type, handle});
    inner_->setDebugName(name, type, handle);
  }
  void immediateSubmit(std::function<void(VkCommandBuffer)> function) override {
    inner_->immediateSubmit(std::move(function));
  }

  const std::vector<DebugName>& names() const { return names_; }
  // Names given to objects of `type`, in the order they were given.
  std::vector<std::string> names_of(VkObjectType type) const {
    std::vector<std::string> result;
    for (const auto& entry : names_) {
      if (entry.type == type) result.push_back(entry.name);
    }
    return result;
  }

 private:
  foundation::IGpu* inner_;
  std::vector<DebugName> names_;
};

}  // namespace velmora::testing
