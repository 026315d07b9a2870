#pragma once

#include <string>
#include <vector>

#include "foundation/i_resource_allocator.hpp"
#include "support/fake_render_pass.hpp"

namespace velmora::testing {

// Makes host-side instances only, each image with its own made-up handle,
// and notes the name of every template it was given.
class FakeResourceAllocator final : public foundation::IResourceAllocator {
 public:
  std::shared_ptr<foundation::ImageInstance> create_image(foundation::ImageTemplate&& image_template) override {
    created.push_back(image_template.name);
    const VkExtent3D* absolute = std::get_if<VkExtent3D>(&image_template.image_size);
    const VkExtent3D extent = absolute != nullptr ? *absolute : VkExtent3D{64, 32, 1};
    foundation::AllocatedImage image{};
    image.image_handle = reinterpret_cast<VkImage>(static_cast<uintptr_t>(created.size()));
    return std::make_shared<foundation::ImageInstance>(std::move(image_template), image, extent);
  }
  std::shared_ptr<foundation::BufferInstance> create_buffer(foundation::BufferTemplate&& buffer_template) override {
    created.push_back(buffer_template.name);
    return fake_buffer(buffer_template.name, 1000 + created.size());
  }
  void destroy_buffer(const std::shared_ptr<foundation::BufferInstance>&) override {}
  // Without a device there is nothing to copy into.
  void upload_buffer(const foundation::BufferInstance&, VkDeviceSize, const void*, VkDeviceSize) override {}

  std::vector<std::string> created;
};

}  // namespace velmora::testing
