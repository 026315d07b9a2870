#pragma once

#include <volk.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/i_memory_allocator.hpp"

namespace velmora::foundation {

// The device as every part of the engine but its owner sees it.
class IGpu {
 public:
  virtual ~IGpu() = default;

  virtual VkInstance getInstance() const = 0;
  virtual VkDevice getDevice() const = 0;
  virtual IMemoryAllocator* getAllocator() const = 0;
  virtual VkQueue getGraphicsQueue() const = 0;
  virtual uint32_t getGraphicsQueueFamily() const = 0;
  virtual VkSurfaceKHR getSurface() const = 0;
  virtual VkDebugUtilsMessengerEXT getDebugMessenger() const = 0;
  virtual VkPhysicalDevice getPhysicalDevice() const = 0;
  virtual VkPhysicalDeviceProperties getPhysicalDeviceProperties() const = 0;
  virtual VkPhysicalDeviceProperties2 getPhysicalDeviceProperties2() const = 0;
  virtual VkPhysicalDeviceDescriptorBufferPropertiesEXT getDescriptorBufferProperties() const = 0;
  virtual VkPhysicalDeviceAccelerationStructurePropertiesKHR getAccelerationStructureProperties() const = 0;

  // Throws "Name cannot be empty!" for an empty name, before touching the device.
  virtual void setDebugName(std::string_view name, VkObjectType type, uint64_t handle) = 0;

  // Records through `function` and returns once the GPU has executed the commands
  // and everything submitted to the queue before them.
  virtual void immediateSubmit(std::function<void(VkCommandBuffer)> function) = 0;
};

}  // namespace velmora::foundation
