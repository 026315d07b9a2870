#pragma once

// Test support for GPU resources.
//
// ResourceFixture: a GpuFixture that also owns a graphics::ResourceAllocator on
// the fixture's device (`allocator_`), made in SetUp and cleaned up in
// release(), so that images, views, buffers and the task queue are gone before
// the device and the validation layers see no leak. A fixture that derives from
// it and overrides release() calls ResourceFixture::release() last.
//
// RecordingGpu (support/recording_gpu.hpp): an IGpu forwarding to the fixture's
// device that remembers debug names; make a ResourceAllocator on it to check names.
//
// Read-back (support/read_back.hpp): copy one level and layer of an image, or a
// whole buffer, into a host-visible buffer and return the bytes.

#include <memory>

#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::testing {

class ResourceFixture : public GpuFixture {
 protected:
  void SetUp() override;
  void release() override;

  std::unique_ptr<graphics::ResourceAllocator> allocator_;
};

}  // namespace velmora::testing
