#include <gtest/gtest.h>

#include <filesystem>

#include "application/engine/scene_manager.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// The camera system uploads to the device, so the scene manager needs one.
class SceneImportTest : public testing::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    allocator_ = std::make_unique<graphics::ResourceAllocator>(&gpu_);
  }
  void release() override { allocator_->cleanup(); }

  std::unique_ptr<graphics::ResourceAllocator> allocator_;
};

TEST_F(SceneImportTest, APendingPathIsImportedByTheNextUpdateBeforeTheSystemsRun) {
  std::uint64_t frame_number = 0;
  FrameProvider frame_provider{&frame_number};
  Repository repository;
  SceneManager manager;
  ::testing::internal::CaptureStdout();
  manager.init(&gpu_, allocator_.get(), &repository, &frame_provider);
  const auto path = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models/Cameras/glTF/Cameras.gltf";
  manager.set_pending_scene_path(path);
  manager.update(0.0f, UserInput{}, 1.5f);
  const std::string output = ::testing::internal::GetCapturedStdout();

  EXPECT_NE(output.find("Loading GLTF: " + path.string() + "\n"), std::string::npos) << output;
  EXPECT_TRUE(manager.pending_scene_path().empty());
  // Root, two default lights, the editor camera, then the file's three nodes (two of them cameras).
  EXPECT_EQ(repository.node_components.size(), 7u);
  EXPECT_EQ(repository.camera_components.size(), 3u);
  EXPECT_EQ(repository.meshes.size(), 1u);
  EXPECT_EQ(Repository::get_component(repository.mesh_components, 4).mesh, 0u);
  // The camera made last, the file's own, drives the view outside editor mode.
  EXPECT_EQ(manager.camera_system().active_camera(), 6u);
  manager.cleanup();
}

}  // namespace
}  // namespace velmora::application
