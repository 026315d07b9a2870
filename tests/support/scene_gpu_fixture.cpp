/*
 * Prepares an allocator and a root entity for tests of single scene systems, and tears them down
 * in the opposite order to their use.
 */
#include "support/scene_gpu_fixture.hpp"

#include <cstring>
#include <glm/gtc/quaternion.hpp>

#include "foundation/vk_check.hpp"

namespace velmora::testing {

void SceneGpuFixture::SetUp() {
  GpuFixture::SetUp();
  if (HasFatalFailure()) return;
  allocator_ = std::make_unique<graphics::ResourceAllocator>(&gpu_);
  ::testing::internal::CaptureStdout();
  factory_.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  ::testing::internal::GetCapturedStdout();
}

void SceneGpuFixture::release() {
  if (!allocator_) return;
  // The systems' buffers must go while the allocator still lives.
  release_systems();
  allocator_->cleanup();
  allocator_.reset();
}

}  // namespace velmora::testing
