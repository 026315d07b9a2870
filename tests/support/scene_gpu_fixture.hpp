#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "application/scene/component_factory.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::testing {

// The device plus what a scene system is initialised with: a resource
// allocator, a scene store with a root entity, its component factory and a
// frame provider. Output of the factory is swallowed.
class SceneGpuFixture : public GpuFixture {
 protected:
  void SetUp() override;
  // Runs release_systems, then drops the allocator, before the device goes.
  void release() final;
  // Override to clean up the systems a test made.
  virtual void release_systems() {}

  // The first `size` bytes of a buffer, read through a mapping of its memory
  // (the software device has host-visible memory only).
  std::vector<std::byte> read_mapped(const foundation::BufferInstance& buffer, size_t size);

  // Bytes of an array of records, padded with zeros to `size` when asked.
  template <typename T>
  static std::vector<std::byte> bytes_of(const std::vector<T>& records, size_t size = 0) {
    std::vector<std::byte> bytes(std::max(size, records.size() * sizeof(T)));
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), records.size() * sizeof(T));
    return bytes;
  }

  std::unique_ptr<graphics::ResourceAllocator> allocator_;
  foundation::Repository repository_;
  application::ComponentFactory factory_{&repository_};
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
};

}  // namespace velmora::testing
