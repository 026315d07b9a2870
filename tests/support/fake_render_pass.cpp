/*
 * Wraps made-up handle numbers in image and buffer instances, for code that passes resources
 * around without using a device.
 */
#include "support/fake_render_pass.hpp"

namespace velmora::testing {

std::shared_ptr<foundation::ImageInstance> fake_image(std::string name, foundation::TextureType type,
                                                      VkExtent3D extent, uint64_t handle) {
  foundation::ImageTemplate image_template(std::move(name));
  // Depth images get a depth format; every other type gets the same four-channel half-float one.
  image_template.set_image_type(
      type, type == foundation::TextureType::Depth ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_R16G16B16A16_SFLOAT,
      foundation::ImageType::Image2D);
  foundation::AllocatedImage image{};
  // The number becomes the handle itself. The default 0 equals VK_NULL_HANDLE, so a test that
  // tells images apart by handle has to pass distinct values.
  image.image_handle = reinterpret_cast<VkImage>(static_cast<uintptr_t>(handle));
  return std::make_shared<foundation::ImageInstance>(std::move(image_template), image, extent);
}

std::shared_ptr<foundation::BufferInstance> fake_buffer(std::string name, uint64_t handle) {
  foundation::AllocatedBuffer buffer{};
  buffer.buffer_handle = reinterpret_cast<VkBuffer>(static_cast<uintptr_t>(handle));
  // Each fake buffer is described as a 256-byte storage buffer.
  return std::make_shared<foundation::BufferInstance>(
      foundation::BufferTemplate(std::move(name), 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                 foundation::MemoryUsage::Auto, 0, 0, 0),
      buffer);
}

}  // namespace velmora::testing
