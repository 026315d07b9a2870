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
    loader_.load_gltf(file);
    ::testing::internal::GetCapturedStdout();
  }
  void update() { system_.update(0.016f, UserInput{}, 1.0f); }
  void release_systems() override {
    if (initialised_) system_.cleanup();
  }

  void expect_buffers_hold_the_arrays() {
    const MeshBuffers& b = *repository_.mesh_buffers;
    const Repository& r = repository_;
    ASSERT_FALSE(r.meshlets.empty());
    EXPECT_EQ(read_mapped(*b.vertex_position_buffer, r.vertex_positions.size() * 16), bytes_of(r.vertex_positions));
    EXPECT_EQ(read_mapped(*b.vertex_data_buffer, r.vertex_data.size() * 16), bytes_of(r.vertex_data));
    EXPECT_EQ(read_mapped(*b.index_buffer, r.indices.size() * 4), bytes_of(r.indices));
    EXPECT_EQ(read_mapped(*b.meshlet_buffer, r.meshlets.size() * 48), bytes_of(r.meshlets));
    EXPECT_EQ(read_mapped(*b.meshlet_vertices, r.meshlet_vertex_indices.size() * 4),
              bytes_of(r.meshlet_vertex_indices));
    EXPECT_EQ(read_mapped(*b.meshlet_triangles, r.meshlet_triangle_indices.size()),
              bytes_of(r.meshlet_triangle_indices));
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
