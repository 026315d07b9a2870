// Transient staging buffers are released when their upload's submission throws.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "application/scene/camera_system.hpp"
#include "application/scene/mesh_system.hpp"
#include "foundation/user_input.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/recording_gpu.hpp"
#include "support/scene_gpu_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// The device's memory allocator, keeping the buffers it has made and not destroyed.
class LiveBufferAllocator final : public IMemoryAllocator {
 public:
  // Keeps a reference and takes no ownership, so the wrapped allocator has to outlive this object.
  explicit LiveBufferAllocator(IMemoryAllocator& allocator) : allocator_(allocator) {}

  VkResult create_buffer(const VkBufferCreateInfo* buffer_info, const AllocationCreateInfo* allocation_info,
                         VkBuffer* buffer, Allocation* allocation, AllocationInfo* info) override {
    const VkResult result = allocator_.create_buffer(buffer_info, allocation_info, buffer, allocation, info);
    // The handle is recorded only on success, since a failed creation gives no buffer to destroy
    // later.
    if (result == VK_SUCCESS) live.insert(*buffer);
    return result;
  }
  void destroy_buffer(VkBuffer buffer, Allocation allocation) override {
    live.erase(buffer);
    allocator_.destroy_buffer(buffer, allocation);
  }
  // Images are passed straight through and not recorded, so a leaked image would not show in these
  // tests.
  VkResult create_image(const VkImageCreateInfo* image_info, const AllocationCreateInfo* allocation_info,
                        VkImage* image, Allocation* allocation, AllocationInfo* info) override {
    return allocator_.create_image(image_info, allocation_info, image, allocation, info);
  }
  void destroy_image(VkImage image, Allocation allocation) override { allocator_.destroy_image(image, allocation); }
  VkResult map_memory(Allocation allocation, void** data) override { return allocator_.map_memory(allocation, data); }
  void unmap_memory(Allocation allocation) override { allocator_.unmap_memory(allocation); }
  AllocationInfo get_allocation_info(Allocation allocation) const override {
    return allocator_.get_allocation_info(allocation);
  }
  VkMemoryPropertyFlags get_memory_properties(Allocation allocation) const override {
    return allocator_.get_memory_properties(allocation);
  }

  std::set<VkBuffer> live;

 private:
  IMemoryAllocator& allocator_;
};

// Has the signature of vkQueueSubmit2 so that it can stand in for it. It reports failure without
// queuing any work.
VKAPI_ATTR VkResult VKAPI_CALL refuse_submission(VkQueue, uint32_t, const VkSubmitInfo2*, VkFence) {
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A system on a device whose immediate submissions can be made to throw, with
// a resource allocator that makes its buffers through the counting allocator.
class StagingReleaseTest : public testing::SceneGpuFixture {
 protected:
  void SetUp() override {
    SceneGpuFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would go on with a device that may not be set up.
    if (HasFatalFailure()) return;
    counting_ = std::make_unique<LiveBufferAllocator>(*gpu_.getAllocator());
    failing_gpu_ = std::make_unique<testing::RecordingGpu>(gpu_);
    // The counting allocator is put in place before the ResourceAllocator is built on this device,
    // so that buffers made through it are recorded from the start.
    failing_gpu_->substitute_allocator(counting_.get());
    system_allocator_ = std::make_unique<graphics::ResourceAllocator>(failing_gpu_.get());
  }
  void release_systems() override {
    // The system goes first, while the allocator behind its buffers still works. Both pointers can
    // be null, as when SetUp stopped early or a test failed before it made its system.
    if (system_) system_->cleanup();
    if (system_allocator_) system_allocator_->cleanup();
  }

  // Runs an update whose submission throws and gives the buffers it left behind.
  std::size_t buffers_left_by_failed_update() {
    const std::set<VkBuffer> before = counting_->live;
    failing_gpu_->fail_submissions(true);
    // ASSERT_THROW cannot be used here, because it returns without a value and this function gives
    // a count. Going on also lets the next line switch submissions back on.
    EXPECT_THROW(system_->update(0.016f, UserInput{}, 1.0f), std::runtime_error);
    failing_gpu_->fail_submissions(false);
    std::size_t left = 0;
    // Counts handles that were not live before, each true adding 1. Comparing sizes would miss a
    // leak offset by a release: with {A, B} before and {B, C} after, the sizes match but one new
    // buffer is left.
    for (VkBuffer buffer : counting_->live) left += before.count(buffer) == 0;
    return left;
  }

  // Each member here is used by those declared after it. Reverse destruction takes the system
  // first and the counting allocator last.
  std::unique_ptr<LiveBufferAllocator> counting_;
  std::unique_ptr<testing::RecordingGpu> failing_gpu_;
  std::unique_ptr<graphics::ResourceAllocator> system_allocator_;
  std::unique_ptr<BaseSystem> system_;
};

TEST_F(StagingReleaseTest, CameraStagingIsFreedWhenItsSubmissionThrows) {
  ::testing::internal::CaptureStdout();
  // The entity and its camera component are made before the system starts, so that the update has
  // camera data to upload.
  const Entity editor =
      factory_.create_entity("Editor Camera", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
  factory_.add_camera_component(glm::vec3(0.0f), glm::identity<glm::quat>(), editor,
                                PerspectiveProjection{1.0f, 1.0f, 0.1f, 100.0f});
  ::testing::internal::GetCapturedStdout();
  system_ = std::make_unique<CameraSystem>();
  system_->init(failing_gpu_.get(), system_allocator_.get(), &repository_, &frame_provider_);

  EXPECT_EQ(buffers_left_by_failed_update(), 0u);
  // A later upload that goes through leaves nothing behind either.
  const std::size_t live = counting_->live.size();
  // Submissions work again by now, so this covers the normal path: the number of live buffers must
  // be the same before and after a whole update.
  system_->update(0.016f, UserInput{}, 1.0f);
  EXPECT_EQ(counting_->live.size(), live);
}

TEST_F(StagingReleaseTest, MeshStagingIsFreedWhenItsSubmissionThrows) {
  // One triangle is enough to give the mesh system geometry to upload.
  repository_.vertex_positions.resize(3);
  repository_.vertex_data.resize(3);
  repository_.indices = {0, 1, 2};
  ::testing::internal::CaptureStdout();
  factory_.create_mesh({MeshSurface{}}, "triangle");
  ::testing::internal::GetCapturedStdout();
  system_ = std::make_unique<MeshSystem>();
  // Runs before the hook below is installed, so start-up submissions still reach the real queue
  // and only the update meets the refusal.
  system_->init(failing_gpu_.get(), system_allocator_.get(), &repository_, &frame_provider_);

  // The geometry goes up with the allocator's upload queue, whose own submission fails here.
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> refused(vkQueueSubmit2, &refuse_submission);
  // Zero covers more than staging memory: a destination buffer made during the failed update and
  // still live would count too.
  EXPECT_EQ(buffers_left_by_failed_update(), 0u);
}

}  // namespace
}  // namespace velmora::application
