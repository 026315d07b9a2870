#pragma once

#include <memory>

#include "foundation/buffer_instance.hpp"
#include "foundation/buffer_template.hpp"
#include "foundation/image_instance.hpp"
#include "foundation/image_template.hpp"

namespace velmora::foundation {

// Turns templates into GPU resources. Contents of images made from a file or
// bytes, and of buffers given bytes, arrive at the next flush of the
// allocator's task queue.
class IResourceAllocator {
 public:
  virtual ~IResourceAllocator() = default;
  // The image, its view and its memory exist on return.
  virtual std::shared_ptr<ImageInstance> create_image(ImageTemplate&& image_template) = 0;
  // The buffer, its memory and its device address exist on return.
  virtual std::shared_ptr<BufferInstance> create_buffer(BufferTemplate&& buffer_template) = 0;
  // Releases the buffer and its memory; the instance keeps its now dangling handles.
  virtual void destroy_buffer(const std::shared_ptr<BufferInstance>& buffer) = 0;
  // Copies `size` bytes of `data` into `buffer` from `offset` on, with the
  // image uploads of the next flush. The bytes are staged at once, within the
  // staging budget, so they need not outlive the call. Throws when staging
  // memory cannot be had, or when the bytes would pass the buffer's end.
  virtual void upload_buffer(const BufferInstance& buffer, VkDeviceSize offset, const void* data,
                             VkDeviceSize size) = 0;
};

}  // namespace velmora::foundation
