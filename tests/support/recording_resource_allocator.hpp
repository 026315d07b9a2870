#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "foundation/i_resource_allocator.hpp"

namespace velmora::testing {

// An allocator without a device: it keeps a copy of every image template's
// name, initial value and decoded pixels and hands back instances with a made-up image handle.
class RecordingResourceAllocator final : public foundation::IResourceAllocator {
 public:
  struct Made {
    std::string name;
    bool mipmapped = false;
    foundation::ImageInitialValue initial_value;
    std::optional<foundation::ImagePixels> decoded_pixels;
  };

  std::shared_ptr<foundation::ImageInstance> create_image(foundation::ImageTemplate&& image_template) override {
    images.push_back({image_template.name, image_template.mipmapped, image_template.initial_value,
                      image_template.decoded_pixels});
    foundation::AllocatedImage allocated;
    allocated.image_handle = reinterpret_cast<VkImage>(static_cast<uintptr_t>(0x1000 + images.size()));
    return std::make_shared<foundation::ImageInstance>(std::move(image_template), allocated, VkExtent3D{1, 1, 1});
  }
  std::shared_ptr<foundation::BufferInstance> create_buffer(foundation::BufferTemplate&&) override { return nullptr; }
  void destroy_buffer(const std::shared_ptr<foundation::BufferInstance>&) override {}
  // Without a device there is nothing to copy into.
  void upload_buffer(const foundation::BufferInstance&, VkDeviceSize, const void*, VkDeviceSize) override {}

  std::vector<Made> images;
};

}  // namespace velmora::testing
