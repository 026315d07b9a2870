/*
 * Checks what a default-built Repository contains and how its component stores behave. Each test
 * builds its own Repository, so no state passes between tests and their order does not matter. The
 * stores are keyed by entity: emplace adds an entry, while the static get_component,
 * find_component and list_components take the store as an argument. Together the tests pin down
 * insertion order, first-wins duplicates and stable references, on which code that holds on to a
 * component depends.
 */
#include "foundation/repository.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmora::foundation {
namespace {

// Exact float comparison is enough here because the matrices are checked as initialised, with no
// arithmetic that could round. mat4(1.0f) puts 1 on the diagonal and 0 elsewhere.
bool is_identity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

TEST(Repository, StartsEmptyWithEveryBlockPresent) {
  Repository repository;
  EXPECT_FALSE(repository.free_camera_mode);
  EXPECT_EQ(repository.tlas, nullptr);
  EXPECT_EQ(repository.tlas_instance_buffer, nullptr);
  EXPECT_EQ(repository.tlas_storage_buffer, nullptr);
  EXPECT_TRUE(repository.vertex_positions.empty() && repository.vertex_data.empty() && repository.indices.empty());
  EXPECT_TRUE(repository.meshlets.empty() && repository.meshlet_vertex_indices.empty() &&
              repository.meshlet_triangle_indices.empty());
  EXPECT_TRUE(repository.light_view_projections.empty() && repository.directional_lights.empty() &&
              repository.point_lights.empty() && repository.spot_lights.empty());
  EXPECT_TRUE(repository.textures.empty() && repository.materials.empty() && repository.meshes.empty());
  EXPECT_TRUE(repository.surface_draws.empty() && repository.mesh_draws.empty());
  EXPECT_TRUE(repository.node_components.empty() && repository.camera_components.empty() &&
              repository.collider_components.empty());

  for (const DefaultTextureSlot* slot :
       {&repository.default_material.albedo, &repository.default_material.metal_rough,
        &repository.default_material.normal, &repository.default_material.emissive,
        &repository.default_material.occlusion}) {
    EXPECT_EQ(slot->image, nullptr);
    EXPECT_EQ(slot->sampler, nullptr);
  }
  EXPECT_EQ(repository.default_material.error_checkerboard_image, nullptr);
  // ASSERT rather than EXPECT for each buffer block, because the line after it dereferences the
  // pointer and a null must end the test first.
  ASSERT_NE(repository.material_buffers, nullptr);
  EXPECT_EQ(repository.material_buffers->constant_buffer, nullptr);
  ASSERT_NE(repository.mesh_buffers, nullptr);
  EXPECT_EQ(repository.mesh_buffers->luminance_histogram_buffer, nullptr);
  ASSERT_NE(repository.light_buffers, nullptr);
  EXPECT_EQ(repository.light_buffers->view_proj_matrices, nullptr);
  ASSERT_NE(repository.ray_tracing_buffers, nullptr);
  EXPECT_TRUE(repository.ray_tracing_buffers->blas.empty());
  ASSERT_NE(repository.per_frame_data_buffers, nullptr);
  const PerFrameDataBuffers& frame = *repository.per_frame_data_buffers;
  EXPECT_FALSE(frame.freeze_frustum_cull);
  EXPECT_EQ(frame.uniform_buffer, nullptr);

  // Six identity matrices, then 112 zero bytes.
  const PerFrameData& data = frame.data;
  for (const glm::mat4* m : {&data.view, &data.inv_view, &data.proj, &data.inv_viewProj, &data.cull_view,
                             &data.cull_proj}) {
    EXPECT_TRUE(is_identity(*m));
  }
  // The tail runs from P00 to the end of the struct, so a member added after P00 joins the check
  // by itself and must start as zero. memcmp compares raw bytes, which covers padding too and
  // would reject a negative zero.
  const std::vector<uint8_t> zeros(sizeof(PerFrameData) - offsetof(PerFrameData, P00), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&data) + offsetof(PerFrameData, P00), zeros.data(),
                        zeros.size()),
            0);
}

TEST(Repository, MissingComponentIsReportedByGetAndEmptyFromFind) {
  Repository repository;
  repository.light_components.emplace(1, LightComponent{});
  try {
    Repository::get_component(repository.light_components, 2);
    // FAIL records the failure and returns from the test, so a lookup that wrongly succeeds does
    // not reach the handler below.
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Component not found");
  }
  EXPECT_FALSE(Repository::find_component(repository.light_components, 2).has_value());
  // Entity 1 has a light but no camera, so the same key must come back empty from the other store.
  EXPECT_FALSE(Repository::find_component(repository.camera_components, 1).has_value());
  EXPECT_TRUE(Repository::find_component(repository.light_components, 1).has_value());
}

TEST(Repository, SecondComponentOfAKindKeepsTheFirst) {
  Repository repository;
  NodeComponent first;
  first.name = "first";
  NodeComponent second;
  second.name = "second";
  EXPECT_TRUE(repository.node_components.emplace(3, first).second);
  // For a duplicate key, emplace returns the entry already stored, with false. A caller that
  // ignores the flag would go on to edit the first component.
  const auto [stored, inserted] = repository.node_components.emplace(3, second);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(stored.name, "first");
  EXPECT_EQ(Repository::get_component(repository.node_components, 3).name, "first");
  EXPECT_EQ(repository.node_components.size(), 1u);
}

TEST(Repository, ListsComponentsInInsertionOrder) {
  Repository repository;
  // The keys are neither ascending nor descending, so a store sorted by entity would fail the
  // order checks below.
  for (Entity entity : {5u, 2u, 9u}) {
    MeshComponent mesh;
    mesh.mesh = entity * 10;
    repository.mesh_components.emplace(entity, mesh);
  }
  const auto list = Repository::list_components(repository.mesh_components);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, 5u);
  EXPECT_EQ(list[1].first, 2u);
  EXPECT_EQ(list[2].first, 9u);
  // The pairs refer to the stored components themselves.
  list[1].second.get().mesh = 77;
  EXPECT_EQ(Repository::get_component(repository.mesh_components, 2).mesh, 77u);
}

TEST(Repository, ReferencesStayValidWhileEntriesAreAdded) {
  Repository repository;
  TransformComponent& first = repository.transform_components.emplace(0, TransformComponent{}).first;
  first.scale = 3.0f;
  // A thousand further entries make a store that moves its elements as it grows likely to relocate
  // entity 0.
  for (Entity entity = 1; entity <= 1000; ++entity) repository.transform_components.emplace(entity, TransformComponent{});
  // Comparing addresses proves it is the same object; comparing values alone would also accept a
  // copy.
  EXPECT_EQ(&first, &Repository::get_component(repository.transform_components, 0));
  EXPECT_EQ(first.scale, 3.0f);
  first.scale = 4.0f;
  EXPECT_EQ(Repository::get_component(repository.transform_components, 0).scale, 4.0f);
  // Order still holds at that size.
  Entity expected = 0;
  for (const auto& [entity, transform] : repository.transform_components) EXPECT_EQ(entity, expected++);
}

// A null image still takes a slot and is not merged with an earlier one, so two nulls get indices
// 0 and 1.
TEST(Repository, AddTextureReturnsTheIndexOfTheAppendedImage) {
  Repository repository;
  EXPECT_EQ(repository.add_texture(nullptr), 0u);
  EXPECT_EQ(repository.add_texture(nullptr), 1u);
  EXPECT_EQ(repository.textures.size(), 2u);
}

}  // namespace
}  // namespace velmora::foundation
