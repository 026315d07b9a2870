#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "application/scene/component_factory.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"
#include "support/mesh_buffer_read_back.hpp"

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

  std::vector<std::byte> read_mapped(const foundation::BufferInstance& buffer, size_t size) {
    return testing::read_mapped(gpu_, buffer, size);
  }
  template <typename T>
  static std::vector<std::byte> bytes_of(const std::vector<T>& records, size_t size = 0) {
    return testing::bytes_of(records, size);
  }

  std::unique_ptr<graphics::ResourceAllocator> allocator_;
  foundation::Repository repository_;
  application::ComponentFactory factory_{&repository_};
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
};

}  // namespace velmora::testing
