/*
 * Turns a selected physical device into a logical device and finds its graphics queue.
 * DeviceBuilder::build() requests one queue per family along with the extensions and features
 * recorded in the PhysicalDevice, and hands the family list on to the Device. The queue lookups
 * then work from that list, so they need a built Device.
 */
#include "graphics/gpu/device_builder.hpp"

namespace velmora::graphics::bootstrap {

// The type is not read, as QueueType has only graphics. The first family with the graphics bit
// wins: flags of transfer, graphics, graphics give 1.
BootstrapResult<uint32_t> Device::get_queue_index(QueueType) const {
  for (uint32_t family = 0; family < queue_families.size(); ++family) {
    if (queue_families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) return family;
  }
  return BootstrapError::graphics_unavailable;
}

BootstrapResult<VkQueue> Device::get_queue(QueueType type) const {
  const auto index = get_queue_index(type);
  if (!index) return index.error();
  VkQueue queue = VK_NULL_HANDLE;
  // Queue 0 exists in whichever family was found, because build() requests one queue from each.
  vkGetDeviceQueue(device, index.value(), 0, &queue);
  if (queue == VK_NULL_HANDLE) return BootstrapError::graphics_unavailable;
  return queue;
}

DeviceBuilder::DeviceBuilder(PhysicalDevice physical_device) : physical_device_(std::move(physical_device)) {}

BootstrapResult<Device> DeviceBuilder::build() {
  const float priority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queues;
  for (uint32_t family = 0; family < physical_device_.queue_families.size(); ++family) {
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    queues.push_back(queue);
  }

  std::vector<const char*> extensions;
  // These pointers borrow from the strings in physical_device_, which must stay unchanged until
  // vkCreateDevice returns.
  for (const auto& extension : physical_device_.extensions_to_enable) extensions.push_back(extension.c_str());

  // VkPhysicalDeviceFeatures2 heads the chain; pEnabledFeatures stays null.
  VkDeviceCreateInfo create_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  create_info.pNext = physical_device_.features_to_enable.link();
  create_info.queueCreateInfoCount = static_cast<uint32_t>(queues.size());
  create_info.pQueueCreateInfos = queues.data();
  create_info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  create_info.ppEnabledExtensionNames = extensions.data();

  Device device;
  device.physical_device = physical_device_.physical_device;
  device.queue_families = physical_device_.queue_families;
  const VkResult result = vkCreateDevice(physical_device_.physical_device, &create_info, nullptr, &device.device);
  if (result != VK_SUCCESS) return {BootstrapError::failed_create_device, result};
  return device;
}

}  // namespace velmora::graphics::bootstrap
