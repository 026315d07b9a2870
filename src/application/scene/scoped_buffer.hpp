// ScopedBuffer: a transient GPU buffer released when its scope ends.
#pragma once

#include <memory>
#include <utility>

#include "foundation/buffer_instance.hpp"
#include "foundation/buffer_template.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// A staging or scratch buffer that lives for one upload or build. Its
// allocator destroys it when the scope ends, also when the mapping or the
// immediate submission in between throws, so that no failed upload leaves a
// buffer behind until shutdown.
class ScopedBuffer : foundation::NonCopyable<ScopedBuffer> {
 public:
  ScopedBuffer(foundation::IResourceAllocator& allocator, foundation::BufferTemplate&& buffer_template)
      : allocator_(allocator), buffer_(allocator.create_buffer(std::move(buffer_template))) {}
  ~ScopedBuffer() {
    if (buffer_ != nullptr) allocator_.destroy_buffer(buffer_);
  }

  foundation::BufferInstance& operator*() const { return *buffer_; }
  foundation::BufferInstance* operator->() const { return buffer_.get(); }

 private:
  foundation::IResourceAllocator& allocator_;
  std::shared_ptr<foundation::BufferInstance> buffer_;
};

}  // namespace velmora::application
