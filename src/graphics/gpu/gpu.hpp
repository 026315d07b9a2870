#pragma once

#include <volk.h>

#include <memory>

#include "foundation/i_gpu.hpp"
#include "foundation/i_window_surface.hpp"
#include "foundation/non_copyable.hpp"
#include "graphics/gpu/memory_allocator.hpp"

namespace velmora::graphics {

class DebugMessageSink;

// Owns the instance, surface, device, graphics queue, memory allocator and immediate submission.
class Gpu final : public foundation::IGpu, foundation::NonCopyable<Gpu> {
 public:
  Gpu();

  // Messages of the debug messenger are also handed to `sink` (set before init).
  void set_debug_message_sink(DebugMessageSink* sink) { debug_message_sink_ = sink; }

  // Makes the instance with the window's surface extensions, the surface, the
  // device on a queue that presents to it, and the allocator.
  void init(foundation::IWindowSurface* window);
  // Releases everything init made, in reverse order of dependence. The device must be idle.
  void cleanup();

  VkInstance getInstance() const override { return instance_; }
  VkDevice getDevice() const override { return device_; }
  foundation::IMemoryAllocator* getAllocator() const override { return allocator_.get(); }
  VkQueue getGraphicsQueue() const override { return graphics_queue_; }
  uint32_t getGraphicsQueueFamily() const override { return graphics_queue_family_; }
  VkSurfaceKHR getSurface() const override { return surface_; }
  VkDebugUtilsMessengerEXT getDebugMessenger() const override { return debug_messenger_; }
  VkPhysicalDevice getPhysicalDevice() const override { return physical_device_; }
  VkPhysicalDeviceProperties getPhysicalDeviceProperties() const override { return physical_device_properties_; }
  VkPhysicalDeviceProperties2 getPhysicalDeviceProperties2() const override { return physical_device_properties2_; }
  VkPhysicalDeviceDescriptorBufferPropertiesEXT getDescriptorBufferProperties() const override {
    return descriptor_buffer_properties_;
  }
  VkPhysicalDeviceAccelerationStructurePropertiesKHR getAccelerationStructureProperties() const override {
    return acceleration_structure_properties_;
  }

  void setDebugName(std::string_view name, VkObjectType type, uint64_t handle) override;
  void immediateSubmit(std::function<void(VkCommandBuffer)> function) override;

 private:
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  std::unique_ptr<MemoryAllocator> allocator_;
  VkQueue graphics_queue_ = VK_NULL_HANDLE;
  uint32_t graphics_queue_family_ = 0;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT debug_messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties physical_device_properties_{};
  VkPhysicalDeviceProperties2 physical_device_properties2_{};
  VkPhysicalDeviceDescriptorBufferPropertiesEXT descriptor_buffer_properties_{};
  VkPhysicalDeviceAccelerationStructurePropertiesKHR acceleration_structure_properties_{};
  VkFence immediate_submit_fence_ = VK_NULL_HANDLE;
  VkCommandPool immediate_submit_command_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer immediate_submit_command_buffer_ = VK_NULL_HANDLE;

  DebugMessageSink* debug_message_sink_ = nullptr;
};

}  // namespace velmora::graphics
