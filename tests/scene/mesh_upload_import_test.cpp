/*
 * Runs real glTF files through the AssetLoader and then the MeshSystem, and checks that the GPU
 * buffers equal the repository's arrays after each import. Loader and system meet only in the
 * shared repository, so an import must be followed by an update before the buffers are read.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "application/import/asset_loader.hpp"
#include "application/scene/mesh_system.hpp"
#include "support/scene_gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

const std::filesystem::path models = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf" / "models";

class MeshUploadImportTest : public testing::SceneGpuFixture {
 protected:
  void import(const std::filesystem::path& file) {
    ::testing::internal::CaptureStdout();
    // The result is not looked at here; the test checks the repository's contents instead.
    loader_.load_gltf(file);
    ::testing::internal::GetCapturedStdout();
  }
  void update() { system_.update(0.016f, UserInput{}, 1.0f); }
  void release_systems() override {
    if (initialised_) system_.cleanup();
  }

  void expect_buffers_hold_the_arrays() {
    // Without this, empty arrays would match the buffers trivially.
    ASSERT_FALSE(repository_.meshlets.empty());
    testing::expect_geometry_buffers_hold_the_arrays(gpu_, repository_);
  }

  AssetLoader loader_;
  MeshSystem system_;
  bool initialised_ = false;
};

TEST_F(MeshUploadImportTest, GeometryBuffersHoldTheStoreArraysAfterEachImport) {
  loader_.init(allocator_.get(), &repository_, &factory_);
  system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  initialised_ = true;

  import(models / "Box" / "glTF-Binary" / "Box.glb");
  ASSERT_EQ(repository_.meshes.size(), 1u);
  update();
  expect_buffers_hold_the_arrays();
  const size_t first_vertices = repository_.vertex_positions.size();

  // A mesh shared by two nodes: every surface drawn once per node.
  import(models / "SimpleMeshes" / "glTF" / "SimpleMeshes.gltf");
  ASSERT_GT(repository_.vertex_positions.size(), first_vertices);
  update();
  expect_buffers_hold_the_arrays();
  // Counts surfaces per mesh component, so a mesh used by two nodes counts twice. The Box from the
  // first import is still in the scene and is included.
  size_t surfaces = 0;
  for (const auto& [entity, mesh] : repository_.mesh_components) {
    surfaces += repository_.meshes.at(mesh.mesh).surfaces.size();
  }
  EXPECT_EQ(repository_.mesh_draws.size(), surfaces);
  EXPECT_EQ(read_mapped(*repository_.mesh_buffers->mesh_draw_buffer, surfaces * sizeof(MeshDraw)),
            bytes_of(repository_.mesh_draws));
}

}  // namespace
}  // namespace velmora::application
