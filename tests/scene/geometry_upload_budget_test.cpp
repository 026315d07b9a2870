// Imported geometry reaches the device in batches that keep to the staging budget, and only once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "application/import/asset_loader.hpp"
#include "application/scene/mesh_system.hpp"
#include "support/recording_gpu.hpp"
#include "support/scene_gpu_fixture.hpp"
#include "support/watching_allocator.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

const std::filesystem::path models = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf" / "models";

// A loader and a mesh system on a resource allocator of a small staging
// budget, whose memory the watching allocator hands out.
class GeometryUploadBudgetTest : public testing::SceneGpuFixture {
 protected:
  static constexpr VkDeviceSize kBudget = 1024;

  void SetUp() override {
    SceneGpuFixture::SetUp();
    if (HasFatalFailure()) return;
    watcher_ = std::make_unique<testing::WatchingAllocator>(*gpu_.getAllocator());
    recording_ = std::make_unique<testing::RecordingGpu>(gpu_);
    recording_->substitute_allocator(watcher_.get());
    budgeted_ = std::make_unique<graphics::ResourceAllocator>(recording_.get(), kBudget);
    loader_.init(budgeted_.get(), &repository_, &factory_);
    system_.init(recording_.get(), budgeted_.get(), &repository_, &frame_provider_);
  }
  void release_systems() override {
    if (!budgeted_) return;
    system_.cleanup();
    budgeted_->cleanup();
  }

  // The import and the update after it, as the scene manager runs them.
  void import(const std::filesystem::path& file) {
    ::testing::internal::CaptureStdout();
    loader_.load_gltf(file);
    system_.update(0.016f, UserInput{}, 1.0f);
    output_ = ::testing::internal::GetCapturedStdout();
  }

  VkDeviceSize geometry_bytes() const {
    const Repository& r = repository_;
    return r.vertex_positions.size() * 16 + r.vertex_data.size() * 16 + r.indices.size() * 4 + r.meshlets.size() * 48 +
           r.meshlet_vertex_indices.size() * 4 + r.meshlet_triangle_indices.size();
  }

  void expect_buffers_hold_the_arrays() { testing::expect_geometry_buffers_hold_the_arrays(gpu_, repository_); }

  std::unique_ptr<testing::WatchingAllocator> watcher_;
  std::unique_ptr<testing::RecordingGpu> recording_;
  std::unique_ptr<graphics::ResourceAllocator> budgeted_;
  AssetLoader loader_;
  MeshSystem system_;
  std::string output_;
};

// Two files without images, so that all staging is geometry: each arrives
// whole through many batches, none holding more staging than the budget, and
// the second stages what it adds and nothing of the first.
TEST_F(GeometryUploadBudgetTest, ImportsArriveWholeInBatchesWithinTheBudgetAndOnlyTheirOwnGeometryIsStaged) {
  import(models / "ShadowsDirectional" / "glTF" / "shadows-directional.gltf");
  ASSERT_FALSE(repository_.meshes.empty()) << output_;
  const VkDeviceSize first = geometry_bytes();
  ASSERT_GT(first, 8 * kBudget);  // several batches
  EXPECT_GT(watcher_->staging_made, first / kBudget);
  EXPECT_EQ(watcher_->staged_bytes, first);
  EXPECT_LE(watcher_->peak_staging_bytes, kBudget);
  EXPECT_EQ(watcher_->live_staging_bytes, 0u);
  expect_buffers_hold_the_arrays();

  const VkDeviceSize staged_before = watcher_->staged_bytes;
  import(models / "BoxAnimated" / "glTF" / "BoxAnimated.gltf");
  ASSERT_GT(geometry_bytes(), first) << output_;
  EXPECT_EQ(watcher_->staged_bytes - staged_before, geometry_bytes() - first);
  EXPECT_LE(watcher_->peak_staging_bytes, kBudget);
  EXPECT_EQ(watcher_->live_staging_bytes, 0u);
  expect_buffers_hold_the_arrays();
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora::application
