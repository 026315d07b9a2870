#pragma once

#include <volk.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/non_copyable.hpp"
#include "graphics/gpu/task_queue.hpp"

namespace velmora::graphics {

// Usage flags of an image of this texture type (without the mip-chain transfers).
VkImageUsageFlags image_usage_for(foundation::TextureType type);

// Makes named images (with views) and buffers (with device addresses) from
// templates. Image contents from a file or bytes are queued on the task queue,
// which the renderer flushes before each frame records. Such images hold four
// 8-bit channels: R8G8B8A8_SRGB when the template's format says so (colour,
// filtered and mipmapped in linear light), R8G8B8A8_UNORM otherwise.
class ResourceAllocator final : public foundation::IResourceAllocator, foundation::NonCopyable<ResourceAllocator> {
 public:
  // `staging_budget` bounds the staging memory of the uploads the task queue holds (see TaskQueue).
  explicit ResourceAllocator(foundation::IGpu* gpu, VkDeviceSize staging_budget = kDefaultStagingBudget);
  ~ResourceAllocator() override;

  std::shared_ptr<foundation::ImageInstance> create_image(foundation::ImageTemplate&& image_template) override;
  std::shared_ptr<foundation::BufferInstance> create_buffer(foundation::BufferTemplate&& buffer_template) override;
  // A buffer already destroyed is left alone.
  void destroy_buffer(const std::shared_ptr<foundation::BufferInstance>& buffer) override;
  void upload_buffer(const foundation::BufferInstance& buffer, VkDeviceSize offset, const void* data,
                     VkDeviceSize size) override;

  TaskQueue& task_queue() { return task_queue_; }

  // Releases every image and view made here, the buffers not yet destroyed and
  // the task queue's objects. The device must be idle; instances still held
  // keep handles that are no longer valid.
  void cleanup();

 private:
  foundation::AllocatedImage allocate_image(const std::string& name, VkFormat format, VkImageUsageFlags usage,
                                            VkExtent3D extent, VkImageAspectFlags aspect,
                                            foundation::ImageType image_type, uint32_t levels);
  foundation::AllocatedImage allocate_cube_from_file(const std::filesystem::path& path, VkImageUsageFlags usage,
                                                     uint32_t face, uint32_t levels);
  VkExtent3D size_of(const foundation::ImageTemplate& image_template) const;
  // Allocates the image of the template's decoded pixels and queues their upload;
  // the pixels move out of the template, and `extent` becomes theirs. When the
  // upload cannot be queued the image is released again and the error rethrown.
  foundation::AllocatedImage allocate_decoded(foundation::ImageTemplate& image_template, VkImageUsageFlags usage,
                                              VkExtent3D& extent);
  // Releases the image made last, with its view.
  void release_last_image();

  foundation::IGpu* gpu_;
  TaskQueue task_queue_;
  // Everything made here and not yet released, so that cleanup leaves nothing behind.
  std::vector<foundation::AllocatedImage> images_;
  std::unordered_map<VkBuffer, foundation::Allocation> buffers_;
};

}  // namespace velmora::graphics
