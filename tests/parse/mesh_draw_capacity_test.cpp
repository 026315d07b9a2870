// The mesh-draw buffer's capacity under AddressSanitizer: the buffer's mapping
// is a heap block of exactly its size, so a write past its end is caught.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "application/scene/mesh_system.hpp"
#include "support/recording_gpu.hpp"
#include "support/scene_gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// The device's allocator, except that one allocation maps to a host block of
// exactly `size` bytes.
class ExactMappingAllocator final : public IMemoryAllocator {
 public:
  // The block starts zeroed. Draws after the first carry a non-zero meshlet_offset, so a block
  // that was never written cannot match them in the test's comparison.
  ExactMappingAllocator(IMemoryAllocator* device, Allocation target, size_t size)
      : device_(device), target_(target), block_(std::make_unique<std::byte[]>(size)), size_(size) {}

  VkResult create_buffer(const VkBufferCreateInfo* buffer_info, const AllocationCreateInfo* allocation_info,
                         VkBuffer* buffer, Allocation* allocation, AllocationInfo* info) override {
    return device_->create_buffer(buffer_info, allocation_info, buffer, allocation, info);
  }
  VkResult create_image(const VkImageCreateInfo* image_info, const AllocationCreateInfo* allocation_info,
                        VkImage* image, Allocation* allocation, AllocationInfo* info) override {
    return device_->create_image(image_info, allocation_info, image, allocation, info);
  }
  void destroy_buffer(VkBuffer buffer, Allocation allocation) override { device_->destroy_buffer(buffer, allocation); }
  void destroy_image(VkImage image, Allocation allocation) override { device_->destroy_image(image, allocation); }
  // Only the target allocation is diverted to the heap block; other allocations still map through
  // the device.
  VkResult map_memory(Allocation allocation, void** data) override {
    if (allocation != target_) return device_->map_memory(allocation, data);
    *data = block_.get();
    return VK_SUCCESS;
  }
  // The target was never mapped on the device here, so its unmap must not be forwarded there.
  void unmap_memory(Allocation allocation) override {
    if (allocation != target_) device_->unmap_memory(allocation);
  }
  AllocationInfo get_allocation_info(Allocation allocation) const override {
    return device_->get_allocation_info(allocation);
  }
  VkMemoryPropertyFlags get_memory_properties(Allocation allocation) const override {
    return device_->get_memory_properties(allocation);
  }

  const std::byte* block() const { return block_.get(); }
  size_t size() const { return size_; }

 private:
  // Not owned; it must outlive this wrapper, which forwards nearly every call to it.
  IMemoryAllocator* device_;
  Allocation target_;
  std::unique_ptr<std::byte[]> block_;
  size_t size_;
};

class MeshDrawCapacityTest : public testing::SceneGpuFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void release_systems() override {
    if (initialised_) system_.cleanup();
  }

  MeshSystem system_;
  // Set right after init, so that cleanup runs even when a later assertion ends the test early,
  // and is skipped when init was never reached.
  bool initialised_ = false;
};

// One node whose mesh has as many surfaces as the case asks draws.
TEST_P(MeshDrawCapacityTest, DrawsPastTheBufferAreReportedAndNotHandedOn) {
  const uint32_t draws = GetParam();
  std::vector<MeshSurface> surfaces(draws);
  // Distinct offsets make each draw recognisable, so the checks below can tell which draws were
  // kept and in what order.
  for (uint32_t i = 0; i < draws; ++i) surfaces[i].meshlet_offset = i;
  ::testing::internal::CaptureStdout();
  factory_.create_mesh(std::move(surfaces), "many");
  ::testing::internal::GetCapturedStdout();
  repository_.mesh_components.emplace(0, MeshComponent{true, 0});

  testing::RecordingGpu gpu(gpu_);
  system_.init(&gpu, allocator_.get(), &repository_, &frame_provider_);
  initialised_ = true;
  const BufferInstance& buffer = *repository_.mesh_buffers->mesh_draw_buffer;
  ASSERT_EQ(buffer.buffer_template.size, 327680u);
  // Built only after init, because the allocation it diverts does not exist earlier. The size
  // asserted above is the block's size, which makes the first byte past the buffer also the first
  // past the block.
  ExactMappingAllocator exact(gpu_.getAllocator(), buffer.get_allocation(), 327680);
  gpu.substitute_allocator(&exact);

  ::testing::internal::CaptureStdout();
  system_.update(0.016f, UserInput{}, 1.0f);
  const std::string out = ::testing::internal::GetCapturedStdout();
  gpu.substitute_allocator(nullptr);

  if (draws <= 4096) {
    EXPECT_EQ(out, "");
  } else {
    // With 80 bytes a draw and a buffer of 327680 bytes, 4097 draws need 327760, an excess of 80;
    // 5000 need 400000, an excess of 72320.
    const uint64_t excess = uint64_t{draws} * 80 - buffer.buffer.info.size;
    EXPECT_EQ(out, "mesh_draw_buffer size needs to be increased by " + std::to_string(excess) + "\n");
  }
  // The draws that fit are kept from the front: for 5000 draws, 4096 remain and the last has
  // offset 4095.
  const size_t kept = std::min<size_t>(draws, 4096);
  ASSERT_EQ(repository_.mesh_draws.size(), kept);
  EXPECT_EQ(repository_.mesh_draws.back().meshlet_offset, kept - 1);
  EXPECT_EQ(std::memcmp(exact.block(), repository_.mesh_draws.data(), kept * sizeof(MeshDraw)), 0);
}

// Exactly full (4096 * 80 = 327680), one draw too many, and far too many.
INSTANTIATE_TEST_SUITE_P(Counts, MeshDrawCapacityTest, ::testing::Values(4096u, 4097u, 5000u));

}  // namespace
}  // namespace velmora::application
