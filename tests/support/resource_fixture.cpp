/*
 * Ties the allocator to the device: it is made only when a device exists, and release does nothing
 * when none was made.
 */
#include "support/resource_fixture.hpp"

namespace velmora::testing {

void ResourceFixture::SetUp() {
  GpuFixture::SetUp();
  if (gpu_.getDevice() != VK_NULL_HANDLE) allocator_ = std::make_unique<graphics::ResourceAllocator>(&gpu_);
}

void ResourceFixture::release() {
  if (allocator_) allocator_->cleanup();
  allocator_.reset();
}

}  // namespace velmora::testing
