#pragma once

#include <volk.h>

#include <vector>

#include "graphics/gpu/bootstrap_result.hpp"
#include "graphics/gpu/physical_device_selector.hpp"

namespace velmora::graphics::bootstrap {

enum class QueueType { graphics };

struct Device {
  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  std::vector<VkQueueFamilyProperties> queue_families;

  BootstrapResult<uint32_t> get_queue_index(QueueType type) const;
  BootstrapResult<VkQueue> get_queue(QueueType type) const;
};

// Creates the logical device with one queue of every family and everything the
// physical device record asks to enable.
class DeviceBuilder {
 public:
  explicit DeviceBuilder(PhysicalDevice physical_device);
  BootstrapResult<Device> build();

 private:
  PhysicalDevice physical_device_;
};

}  // namespace velmora::graphics::bootstrap
