/*
 * Checks RayTracingSystem by tracing real rays on the device as well as by inspecting the
 * repository. The fixture fills the repository with triangles, nodes and materials and uploads
 * small geometry buffers itself, an update builds the bottom-level structures per surface and the
 * top-level structure over the visible nodes, and trace runs a compute shader against the result.
 * Two hooks on the Vulkan build command record or count the builds. Geometry and nodes must be in
 * place before update, and trace needs an update that left a top-level structure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <memory>
#include <vector>

#include "application/scene/ray_tracing_system.hpp"
#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "support/recording_gpu.hpp"
#include "support/resource_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using foundation::Entity;
using foundation::Repository;

// Builds read their input through device addresses, so the address usage is needed alongside the
// build input usage.
constexpr VkBufferUsageFlags kGeometryUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

// Triangle k of the test mesh lies in the plane z = 0 of mesh space, centred at (3k, 0, 0).
glm::vec3 triangle_corner(uint32_t k, uint32_t corner) {
  // Corner 0 of triangle 2 is (-1, -1, 0) + (6, 0, 0) = (5, -1, 0). With a spacing of 3 and a
  // width of 2 the triangles never touch, so a ray at one cannot hit its neighbour.
  const glm::vec3 corners[3] = {{-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  return corners[corner] + glm::vec3(3.0f * static_cast<float>(k), 0.0f, 0.0f);
}
// The corners' mean height is (-1 - 1 + 1) / 3 = -1/3. Aiming here keeps the rays away from the
// edges.
glm::vec3 triangle_centroid(uint32_t k) { return glm::vec3(3.0f * static_cast<float>(k), -1.0f / 3.0f, 0.0f); }

// Scales first, then rotates, then moves. Worked out apart from the system, so that both must
// arrive at the same place.
glm::mat4 local_matrix(const foundation::TransformComponent& t) {
  return glm::translate(glm::mat4(1.0f), t.position) * glm::toMat4(t.rotation) *
         glm::scale(glm::mat4(1.0f), glm::vec3(t.scale));
}

// Copied byte for byte into a storage buffer. Using vec4 for both members keeps the C++ layout
// equal to the shader-side one, without the padding that a vec3 would bring.
struct Probe {
  glm::vec4 origin;
  glm::vec4 direction;
};

class RayTracingSystemTest : public testing::ResourceFixture {
 protected:
  // The system gets the recording wrapper instead of the plain GPU, so that tests can look up the
  // debug names it gives to its structures.
  void SetUp() override {
    ResourceFixture::SetUp();
    recording_ = std::make_unique<testing::RecordingGpu>(gpu_);
    system_.init(recording_.get(), allocator_.get(), &repository_, &frame_provider_);
    // Entity 0 is the root. The tests hang their nodes below it, and add_node needs the parent to
    // exist already.
    add_node(0, foundation::no_entity, {}, true);
  }

  void release() override {
    system_.cleanup();
    // These buffers were made by upload_geometry and not by the system, so the fixture destroys
    // them. They are null in a test that never added a mesh through add_mesh.
    for (auto& buffer : {repository_.mesh_buffers->vertex_position_buffer, repository_.mesh_buffers->index_buffer}) {
      if (buffer) allocator_->destroy_buffer(buffer);
    }
    ResourceFixture::release();
  }

  // Appends a mesh of `surfaces` triangles and uploads all geometry again.
  void add_mesh(const std::string& name, uint32_t surfaces) {
    foundation::Mesh mesh;
    mesh.name = name;
    for (uint32_t k = 0; k < surfaces; ++k) {
      foundation::MeshSurface surface;
      surface.first_index = static_cast<uint32_t>(repository_.indices.size());
      surface.index_count = 3;
      surface.vertex_offset = static_cast<uint32_t>(repository_.vertex_positions.size());
      surface.vertex_count = 3;
      for (uint32_t corner = 0; corner < 3; ++corner) {
        // Taken before the vertex is pushed, so it is that vertex's place in the whole position
        // array. The second triangle gets the indices 3, 4 and 5 together with vertex offset 3, so
        // a build that added the offset to the indices would read vertices 6 to 8.
        repository_.indices.push_back(static_cast<uint32_t>(repository_.vertex_positions.size()));
        repository_.vertex_positions.push_back({triangle_corner(k, corner), 0});
      }
      mesh.surfaces.push_back(surface);
    }
    repository_.meshes.push_back(mesh);
    // Uploads everything again, because the new mesh's data follows the old in the same arrays.
    upload_geometry();
  }

  void upload_geometry() {
    auto& buffers = *repository_.mesh_buffers;
    // The buffers are replaced and not refilled, so device addresses taken from the earlier ones
    // are no longer valid after this.
    for (auto* buffer : {&buffers.vertex_position_buffer, &buffers.index_buffer}) {
      if (*buffer) allocator_->destroy_buffer(*buffer);
    }
    // 4096 bytes hold 256 positions of 16 bytes, and below, 1024 indices of 4 bytes. The small
    // size lets a test outgrow a buffer with little data.
    buffers.vertex_position_buffer = allocator_->create_buffer(foundation::BufferTemplate(
        "Vertex Positions Storage Buffer", 4096, kGeometryUsage, foundation::MemoryUsage::CpuToGpu, 0, 0, 0));
    buffers.index_buffer = allocator_->create_buffer(foundation::BufferTemplate(
        "Index Storage Buffer", 4096, kGeometryUsage, foundation::MemoryUsage::CpuToGpu, 0, 0, 0));
    // Cut to the buffers, as the mesh system's upload cuts an array that outgrows its buffer.
    buffers.vertex_position_buffer->copy_to_mapped(
        gpu_.getAllocator(), repository_.vertex_positions.data(),
        std::min<size_t>(repository_.vertex_positions.size() * sizeof(foundation::GpuVertexPosition), 4096));
    buffers.index_buffer->copy_to_mapped(gpu_.getAllocator(), repository_.indices.data(),
                                         std::min<size_t>(repository_.indices.size() * sizeof(uint32_t), 4096));
  }

  void add_node(Entity entity, Entity parent, foundation::TransformComponent transform, bool visible,
                std::optional<uint64_t> mesh = std::nullopt) {
    foundation::NodeComponent node;
    node.name = "node " + std::to_string(entity);
    node.parent = parent;
    node.visible = visible;
    repository_.node_components.emplace(entity, node);
    repository_.transform_components.emplace(entity, transform);
    if (parent != foundation::no_entity) {
      // Children are listed in the order they are added. The lookup needs the parent's component,
      // so parents must be added before their children.
      Repository::get_component(repository_.node_components, parent).children.push_back(entity);
    }
    if (mesh) repository_.mesh_components.emplace(entity, foundation::MeshComponent{true, *mesh});
  }

  static foundation::TransformComponent transform(glm::vec3 position, glm::quat rotation, float scale) {
    foundation::TransformComponent t;
    t.position = position;
    t.rotation = rotation;
    t.scale = scale;
    return t;
  }

  void update() { system_.update(0.0f, foundation::UserInput{}, 1.0f); }

  // Traces each probe against the scene store's TLAS on the device; the
  // shader gives each probe's result (by default the distance to its hit).
  std::vector<float> trace(const std::vector<Probe>& probes, const char* shader = "test/ray_query_probe.comp.spv") {
    auto structure = std::make_shared<foundation::AccelerationStructureInstance>(repository_.tlas);
    auto probe_buffer = allocator_->create_buffer(foundation::BufferTemplate(
        "Probes", sizeof(Probe) * probes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
        foundation::MemoryUsage::CpuToGpu, 0, 0, 0));
    auto hit_buffer = allocator_->create_buffer(foundation::BufferTemplate(
        "Hits", sizeof(float) * probes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, foundation::MemoryUsage::CpuToGpu,
        0, 0, 0));
    probe_buffer->copy_to_mapped(gpu_.getAllocator(), probes.data(), sizeof(Probe) * probes.size());

    const std::vector<foundation::ResourceBinding> buffers = {
        {probe_buffer, 1, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT},
        {hit_buffer, 1, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT, 1, std::nullopt,
         foundation::ResourceUsage::Write}};
    const std::vector<foundation::ResourceBinding> structures = {
        {structure, 0, 0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_SHADER_STAGE_COMPUTE_BIT}};
    graphics::PassPipeline pipeline(&gpu_, "Ray Query Probe");
    pipeline.add_shader(shader, VK_SHADER_STAGE_COMPUTE_BIT);
    pipeline.create_descriptor_buffers({}, buffers, {}, structures);
    pipeline.create_pipeline_layout({VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(uint32_t)});
    pipeline.create_compute_pipeline();

    const auto count = static_cast<uint32_t>(probes.size());
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      pipeline.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline());
      // The shader is told the real number of probes because the dispatch below is rounded up to
      // whole groups.
      vkCmdPushConstants(cmd, pipeline.pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(count), &count);
      // Rounds up to groups of 64: 12 probes take one group and 65 would take two.
      vkCmdDispatch(cmd, (count + 63) / 64, 1, 1);
    });

    std::vector<float> hits(probes.size());
    void* mapped = nullptr;
    EXPECT_EQ(gpu_.getAllocator()->map_memory(hit_buffer->get_allocation(), &mapped), VK_SUCCESS);
    // Reads what the dispatch wrote, so the submission above must have finished by this point.
    std::memcpy(hits.data(), mapped, sizeof(float) * hits.size());
    gpu_.getAllocator()->unmap_memory(hit_buffer->get_allocation());

    // The pipeline's descriptors refer to both buffers, so it goes before they are destroyed.
    pipeline.cleanup();
    allocator_->destroy_buffer(probe_buffer);
    allocator_->destroy_buffer(hit_buffer);
    return hits;
  }

  std::unique_ptr<testing::RecordingGpu> recording_;
  Repository repository_;
  uint64_t frame_number_ = 0;
  // Holds the address of frame_number_, which therefore has to outlive it.
  foundation::FrameProvider frame_provider_{&frame_number_};
  application::RayTracingSystem system_;
};

TEST_F(RayTracingSystemTest, OneStructurePerSurfaceNamedAndNumbered) {
  add_mesh("Triple", 3);
  add_node(1, 0, transform({}, glm::identity<glm::quat>(), 1.0f), true, 0);
  update();

  const auto& blas = repository_.ray_tracing_buffers->blas;
  ASSERT_EQ(blas.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    // The index written back into the surface is how a surface is matched to its bottom-level
    // structure.
    EXPECT_EQ(repository_.meshes[0].surfaces[k].blas_index, k);
    EXPECT_NE(blas[k]->address, 0u);
    EXPECT_EQ(recording_->name_of(VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, blas[k]->handle),
              "Triple (Surface " + std::to_string(k) + ") Bottom-Level AS");
  }
  ASSERT_TRUE(repository_.tlas);
  EXPECT_NE(repository_.tlas->address, 0u);
  EXPECT_EQ(recording_->name_of(VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, repository_.tlas->handle), "TLAS");
  // The structures exist in the one storage buffer at 256-byte steps.
  EXPECT_EQ((blas[1]->address - blas[0]->address) % 256, 0u);
}

TEST_F(RayTracingSystemTest, RaysHitWhereTheComposedTransformsPutTheTriangles) {
  add_mesh("Triple", 3);
  // A quarter turn about y carries the triangles' normal from +z to +x, so a system that ignored
  // rotation would be missed by these rays.
  const auto turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  const auto tilt = glm::angleAxis(glm::radians(30.0f), glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)));
  add_node(1, 0, transform({0.0f, 0.0f, -20.0f}, turn, 2.0f), true, 0);
  // The parent's scale of 2 and its position put this node at (0, 20, -20) in the world, and the
  // two scales multiply to 1.
  add_node(2, 1, transform({0.0f, 10.0f, 0.0f}, tilt, 0.5f), true, 0);  // a mesh node below a mesh node
  add_node(3, 0, transform({50.0f, 0.0f, 0.0f}, glm::identity<glm::quat>(), 1.0f), false, 0);
  // Visible by its own flag but below a hidden node, so it must not be traced either.
  add_node(4, 3, transform({0.0f, 0.0f, 5.0f}, glm::identity<glm::quat>(), 1.0f), true, 0);
  update();

  const glm::mat4 world1 = local_matrix(*repository_.transform_components.find(1));
  const glm::mat4 world2 = world1 * local_matrix(*repository_.transform_components.find(2));
  const glm::mat4 world3 = local_matrix(*repository_.transform_components.find(3));
  const glm::mat4 world4 = world3 * local_matrix(*repository_.transform_components.find(4));

  // From 1.5 units in front of each triangle's centroid straight at it.
  std::vector<Probe> probes;
  std::vector<float> expected;
  for (const auto& [world, visible] : {std::pair{world1, true}, {world2, true}, {world3, false}, {world4, false}}) {
    // With w = 0 the translation drops out, and normalising removes the scale. Using the world
    // matrix on a normal is right here because the scales are uniform.
    const glm::vec3 normal = glm::normalize(glm::vec3(world * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f)));
    for (uint32_t k = 0; k < 3; ++k) {
      // For node 1 and triangle 1 the centroid (3, -1/3, 0) is scaled to (6, -2/3, 0), turned to
      // (0, -2/3, -6) and moved to (0, -2/3, -26).
      const glm::vec3 centroid = glm::vec3(world * glm::vec4(triangle_centroid(k), 1.0f));
      probes.push_back({glm::vec4(centroid + 1.5f * normal, 1.0f), glm::vec4(-normal, 0.0f)});
      // The direction has unit length, so the reported distance equals the 1.5 units between
      // origin and triangle. Hidden nodes stand far to the side, where their rays meet nothing
      // else.
      expected.push_back(visible ? 1.5f : -1.0f);
    }
  }
  const auto hits = trace(probes);
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_NEAR(hits[i], expected[i], 1e-3f) << "probe " << i;
}

// A shadow ray must test the alpha of a masked surface and of nothing else:
// only that surface's triangles are non-opaque, and its instances name the
// record that tells the shader where its triangles start and its material.
TEST_F(RayTracingSystemTest, MaskedSurfacesAreTracedNonOpaqueWithTheirRecordUnderTheCustomIndex) {
  foundation::Material opaque, masked;
  // A cut-off above zero is what makes a material masked; the other one keeps its default.
  masked.config.constants.alpha_cutoff = 0.5f;
  repository_.materials = {opaque, masked};
  add_mesh("Opaque", 1);
  add_mesh("Masked", 2);
  // Set between adding the mesh and the update, so the first build already sees it. The mesh's
  // other surface stays opaque, which shows that masking is decided per surface and not per mesh.
  repository_.meshes[1].surfaces[1].material = 1;
  add_node(1, 0, transform({}, glm::identity<glm::quat>(), 1.0f), true, 0);
  add_node(2, 0, transform({0.0f, 10.0f, 0.0f}, glm::identity<glm::quat>(), 1.0f), true, 1);
  update();

  // Straight at the centroid of each of the three triangles.
  const std::vector<Probe> probes = {
      {glm::vec4(triangle_centroid(0) + glm::vec3(0.0f, 0.0f, 2.0f), 1.0f), {0.0f, 0.0f, -1.0f, 0.0f}},
      {glm::vec4(triangle_centroid(0) + glm::vec3(0.0f, 10.0f, 2.0f), 1.0f), {0.0f, 0.0f, -1.0f, 0.0f}},
      {glm::vec4(triangle_centroid(1) + glm::vec3(0.0f, 10.0f, 2.0f), 1.0f), {0.0f, 0.0f, -1.0f, 0.0f}},
  };
  // This shader answers -2 when the hit is committed without an alpha test, and otherwise the
  // custom index of the candidate.
  const auto seen = trace(probes, "test/ray_query_candidate.comp.spv");
  EXPECT_EQ(seen[0], -2.0f) << "an opaque surface commits at once";
  EXPECT_EQ(seen[1], -2.0f) << "an opaque surface of the masked one's mesh commits at once";
  // This 2 is a structure number, not the distance, although the ray also starts 2 units away.
  // Structure 0 belongs to the first mesh, 1 and 2 to the second. Small whole numbers are exact in
  // a float, so an exact comparison works.
  EXPECT_EQ(seen[2], 2.0f) << "the masked surface is a candidate naming its structure's record";

  const auto& buffer = *repository_.ray_tracing_buffers->traced_surface_buffer;
  std::vector<foundation::TracedSurface> records(3);
  void* mapped = nullptr;
  ASSERT_EQ(gpu_.getAllocator()->map_memory(buffer.get_allocation(), &mapped), VK_SUCCESS);
  std::memcpy(records.data(), mapped, sizeof(foundation::TracedSurface) * records.size());
  gpu_.getAllocator()->unmap_memory(buffer.get_allocation());
  // Records are in the order of the structures over all meshes: b = 0 is the first mesh's surface,
  // b = 1 and 2 are surfaces 0 and 1 of the second. Their first indices are 0, 3 and 6.
  for (uint32_t b = 0; b < 3; ++b) {
    const uint64_t mesh = b == 0 ? 0 : 1;
    const auto& surface = repository_.meshes[mesh].surfaces[b == 0 ? 0 : b - 1];
    ASSERT_EQ(surface.blas_index, b);
    EXPECT_EQ(records[b].first_index, surface.first_index) << "structure " << b;
    EXPECT_EQ(records[b].material, surface.material) << "structure " << b;
  }
}

TEST_F(RayTracingSystemTest, ANewMeshRebuildsEverythingAndReleasesThePrevious) {
  add_mesh("First", 2);
  add_node(1, 0, transform({}, glm::identity<glm::quat>(), 1.0f), true, 0);
  update();
  // Holding the old pointers keeps the objects alive, so a new one cannot be allocated at the same
  // address and the inequality checks below are meaningful.
  const auto first_tlas = repository_.tlas;
  const auto first_storage = repository_.tlas_storage_buffer;
  ASSERT_TRUE(first_tlas);

  update();  // same mesh count: nothing happens
  EXPECT_EQ(repository_.tlas, first_tlas);

  add_mesh("Second", 1);
  add_node(2, 0, transform({10.0f, 0.0f, 0.0f}, glm::identity<glm::quat>(), 1.0f), true, 1);
  update();
  ASSERT_TRUE(repository_.tlas);
  EXPECT_NE(repository_.tlas, first_tlas);
  EXPECT_NE(repository_.tlas_storage_buffer, first_storage);
  EXPECT_EQ(repository_.ray_tracing_buffers->blas.size(), 3u);
  // Numbering continues over the meshes: the first takes 0 and 1, the second gets 2.
  EXPECT_EQ(repository_.meshes[1].surfaces[0].blas_index, 2u);
  EXPECT_EQ(recording_->name_of(VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, repository_.ray_tracing_buffers->blas[2]->handle),
            "Second (Surface 0) Bottom-Level AS");
  // The new structure answers for both meshes.
  const auto hits = trace({{{0.0f, -1.0f / 3.0f, 2.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f}},
                           {{10.0f, -1.0f / 3.0f, 2.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f}}});
  EXPECT_NEAR(hits[0], 2.0f, 1e-3f);
  EXPECT_NEAR(hits[1], 2.0f, 1e-3f);
}

TEST_F(RayTracingSystemTest, NothingToBuildLeavesTheStoreWithoutStructures) {
  update();  // no meshes
  EXPECT_FALSE(repository_.tlas);

  // A mesh that no visible node uses.
  add_mesh("Unused", 1);
  add_node(1, 0, transform({}, glm::identity<glm::quat>(), 1.0f), false, 0);
  update();
  EXPECT_FALSE(repository_.tlas);
  EXPECT_FALSE(repository_.tlas_instance_buffer);

  // A mesh without primitives, after a scene that had a structure.
  add_node(2, 0, transform({}, glm::identity<glm::quat>(), 1.0f), true, 0);
  // Raises the mesh count without adding anything to build, so the rebuild must cope with a mesh
  // that has no surfaces next to one that has.
  repository_.meshes.push_back(foundation::Mesh{"Empty", {}, {}, {}});
  update();
  ASSERT_TRUE(repository_.tlas);  // the first mesh is visible now
  // Now both nodes are hidden, so the rebuild has to clear what the previous update left in the
  // repository and not just skip its own work.
  repository_.node_components.find(2)->visible = false;
  repository_.meshes.push_back(foundation::Mesh{"Empty too", {}, {}, {}});
  update();
  EXPECT_FALSE(repository_.tlas);
  EXPECT_FALSE(repository_.tlas_storage_buffer);
}

// The bottom-level builds as recorded: each range and the highest vertex it may
// read. A build that reaches past the fixture's 4096-byte buffers is kept from
// the device, which would read past their ends.
struct BuildCalls {
  struct Range {
    // In bytes into the index buffer, while the count is in triangles.
    uint32_t primitive_offset;
    uint32_t primitive_count;
    uint32_t max_vertex;
  };
  // The hook is a plain function pointer with no room for user data, so its state is static. It
  // lasts from one test to the next and has to be reset before use.
  static inline PFN_vkCmdBuildAccelerationStructuresKHR original = nullptr;
  static inline std::vector<Range> ranges;
  static inline bool kept_from_device = false;

  static VKAPI_ATTR void VKAPI_CALL build(VkCommandBuffer cmd, uint32_t count,
                                          const VkAccelerationStructureBuildGeometryInfoKHR* infos,
                                          const VkAccelerationStructureBuildRangeInfoKHR* const* range_infos) {
    bool inside = true;
    for (uint32_t i = 0; i < count; ++i) {
      // Top-level builds describe instances, so the triangles member of the geometry union would
      // not be the active one.
      if (infos[i].type != VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR) continue;
      for (uint32_t g = 0; g < infos[i].geometryCount; ++g) {
        const VkAccelerationStructureBuildRangeInfoKHR& range = range_infos[i][g];
        const uint32_t max_vertex = infos[i].pGeometries[g].geometry.triangles.maxVertex;
        ranges.push_back({range.primitiveOffset, range.primitiveCount, max_vertex});
        // A triangle takes 12 bytes of indices. The surface starting at index 1023 would begin at
        // byte 4092 and end at 4104, past the 4096. Vertices fit up to number 255. The 64-bit
        // arithmetic keeps a huge offset or vertex number from wrapping round to a small value
        // that passes.
        inside = inside && uint64_t{range.primitiveOffset} + 12ull * range.primitiveCount <= 4096 &&
                 (uint64_t{max_vertex} + 1) * sizeof(foundation::GpuVertexPosition) <= 4096;
      }
    }
    if (!inside) {
      // The whole call is withheld even if only one range reaches outside. The ranges are recorded
      // before this, so the test can still report them.
      kept_from_device = true;
      return;
    }
    original(cmd, count, infos, range_infos);
  }
};

// The index array outgrows its buffer (1024 indices): the surface it cuts
// through and the one past it get no structure; the one inside is built and hit.
TEST_F(RayTracingSystemTest, SurfacesPastTheGeometryCutGetNoStructureAndNoBuildReadsPastTheBuffers) {
  foundation::Mesh mesh;
  mesh.name = "Cut";
  for (uint32_t corner = 0; corner < 3; ++corner) repository_.vertex_positions.push_back({triangle_corner(0, corner), 0});
  // Surface 0 uses indices 0 to 2, surface 1 uses 1023 to 1025 with only the first of them inside
  // the buffer, and surface 2 starts at 1026, wholly outside.
  for (const uint32_t first_index : {0u, 1023u, 1026u}) {
    repository_.indices.resize(first_index, 0);  // indices of no surface up to the next one
    // The three surfaces share vertices 0 to 2, so the position buffer cannot be the reason for
    // dropping one.
    for (uint32_t corner = 0; corner < 3; ++corner) repository_.indices.push_back(corner);
    foundation::MeshSurface surface;
    surface.first_index = first_index;
    surface.index_count = 3;
    surface.vertex_offset = 0;
    surface.vertex_count = 3;
    mesh.surfaces.push_back(surface);
  }
  repository_.meshes.push_back(mesh);
  upload_geometry();
  add_node(1, 0, transform({}, glm::identity<glm::quat>(), 1.0f), true, 0);

  testing::ScopedVulkanHook<PFN_vkCmdBuildAccelerationStructuresKHR> hook(vkCmdBuildAccelerationStructuresKHR,
                                                                          &BuildCalls::build);
  // Must be set before the update, because the replacement forwards to it.
  BuildCalls::original = hook.original();
  BuildCalls::ranges.clear();
  BuildCalls::kept_from_device = false;
  ::testing::internal::CaptureStdout();
  update();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(printed, "2 of 3 surfaces lie past the geometry buffers and get no acceleration structure\n");
  EXPECT_FALSE(BuildCalls::kept_from_device) << "a build reached past the index or position buffer";
  ASSERT_EQ(BuildCalls::ranges.size(), 1u);
  EXPECT_EQ(BuildCalls::ranges[0].primitive_offset, 0u);
  EXPECT_EQ(BuildCalls::ranges[0].primitive_count, 1u);
  // Three vertices from offset 0, so the highest one read is number 2.
  EXPECT_EQ(BuildCalls::ranges[0].max_vertex, 2u);
  ASSERT_EQ(repository_.ray_tracing_buffers->blas.size(), 1u);
  EXPECT_EQ(repository_.meshes[0].surfaces[0].blas_index, 0u);
  // UINT64_MAX marks a surface that has no structure.
  EXPECT_EQ(repository_.meshes[0].surfaces[1].blas_index, UINT64_MAX);
  EXPECT_EQ(repository_.meshes[0].surfaces[2].blas_index, UINT64_MAX);
  const auto hits = trace({{glm::vec4(triangle_centroid(0), 1.0f) + glm::vec4(0.0f, 0.0f, 2.0f, 0.0f),
                            {0.0f, 0.0f, -1.0f, 0.0f}}});
  EXPECT_NEAR(hits[0], 2.0f, 1e-3f);
}

// Counts the builds of each level and lets them through.
struct BuildCounter {
  static inline PFN_vkCmdBuildAccelerationStructuresKHR original = nullptr;
  static inline int top = 0;
  static inline int bottom = 0;

  static VKAPI_ATTR void VKAPI_CALL build(VkCommandBuffer cmd, uint32_t count,
                                          const VkAccelerationStructureBuildGeometryInfoKHR* infos,
                                          const VkAccelerationStructureBuildRangeInfoKHR* const* range_infos) {
    // Counts structures, not calls: a single call that builds three bottom levels adds three.
    for (uint32_t i = 0; i < count; ++i) {
      (infos[i].type == VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR ? top : bottom) += 1;
    }
    original(cmd, count, infos, range_infos);
  }
};

// The traced scene follows the scene graph as the raster draws it: the top
// level is built again in every update that moves, shows or hides a mesh
// node or switches a material's alpha masking, and in no other; the bottom
// levels stay. Each step is checked by rays at the triangles where the
// scene's own matrices put them now.
TEST_F(RayTracingSystemTest, TheTopLevelIsBuiltAgainInExactlyTheUpdatesThatChangeWhatRaysSee) {
  foundation::Material opaque, switched;
  repository_.materials = {opaque, switched};
  add_mesh("Triple", 3);
  // Only triangle 0 uses the material that is switched later, so triangle 1 serves as the opaque
  // control in each step.
  repository_.meshes[0].surfaces[0].material = 1;
  const glm::quat identity = glm::identity<glm::quat>();
  add_node(1, 0, transform({}, identity, 1.0f), true, 0);
  add_node(2, 0, transform({0.0f, 10.0f, 0.0f}, identity, 1.0f), true);  // a parent without a mesh
  add_node(3, 2, transform({0.0f, 0.0f, -4.0f}, identity, 2.0f), true, 0);

  testing::ScopedVulkanHook<PFN_vkCmdBuildAccelerationStructuresKHR> hook(vkCmdBuildAccelerationStructuresKHR,
                                                                          &BuildCounter::build);
  BuildCounter::original = hook.original();
  BuildCounter::top = BuildCounter::bottom = 0;
  update();
  ASSERT_EQ(BuildCounter::top, 1);
  // Two nodes use the mesh, but bottom levels are per surface and shared between nodes.
  ASSERT_EQ(BuildCounter::bottom, 3);  // one a surface

  auto& transforms = repository_.transform_components;
  auto& nodes = repository_.node_components;
  // These references stay valid through the steps, which change values but add no nodes or
  // materials.
  auto& masked_cutoff = repository_.materials[1].config.constants.alpha_cutoff;
  struct Step {
    const char* change;
    std::function<void()> apply;
    int top_builds;
  };
  // The steps build on each other: each starts from the scene that the one before left behind.
  // Hiding everything expects no build, because the structure is dropped and not rebuilt empty.
  const std::vector<Step> steps = {
      {"nothing", [] {}, 0},
      {"a node moved in the editor",
       [&] {
         transforms.find(1)->position = {0.0f, 0.0f, -6.0f};
         // The next step changes the rotation without this flag and expects a build too, so the
         // flag cannot be what the system relies on.
         transforms.find(1)->is_dirty = true;
       },
       1},
      {"a node moved by an animation, which sets no dirty flag",
       [&] { transforms.find(1)->rotation = glm::angleAxis(glm::radians(40.0f), glm::vec3(0.0f, 1.0f, 0.0f)); }, 1},
      {"nothing again", [] {}, 0},
      {"the parent of a mesh node moved",
       [&] {
         // Node 3's own transform is untouched, but its world position goes from (0, 10, -4) to
         // (20, 10, -4). Comparing local transforms of mesh nodes alone would miss it.
         transforms.find(2)->position = {20.0f, 10.0f, 0.0f};
       },
       1},
      {"a mesh node hidden", [&] { nodes.find(3)->visible = false; }, 1},
      {"it is shown again", [&] { nodes.find(3)->visible = true; }, 1},
      {"every mesh node hidden", [&] { nodes.find(1)->visible = nodes.find(2)->visible = false; }, 0},
      {"shown again", [&] { nodes.find(1)->visible = nodes.find(2)->visible = true; }, 1},
      {"a material switched to MASK", [&] { masked_cutoff = 0.5f; }, 1},
      {"its cut-off changed, which the shader reads from the material", [&] { masked_cutoff = 0.25f; }, 0},
      {"switched back to OPAQUE", [&] { masked_cutoff = 0.0f; }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    BuildCounter::top = BuildCounter::bottom = 0;
    update();
    EXPECT_EQ(BuildCounter::top, step.top_builds);
    // Holds for the masking steps as well. The rays see a surface turn non-opaque without a
    // bottom-level build, so opacity has to come from the instances in the top level.
    EXPECT_EQ(BuildCounter::bottom, 0);

    const bool shown1 = nodes.find(1)->visible;
    // Node 3 is shown only if its parent is too.
    const bool shown3 = nodes.find(2)->visible && nodes.find(3)->visible;
    EXPECT_EQ(static_cast<bool>(repository_.tlas), shown1 || shown3);
    // With no structure there is nothing for trace to bind.
    if (!repository_.tlas) continue;
    const glm::mat4 world1 = local_matrix(*transforms.find(1));
    const glm::mat4 world3 = local_matrix(*transforms.find(2)) * local_matrix(*transforms.find(3));
    // From 1.5 units in front of each node's first and second triangles straight at them.
    std::vector<Probe> probes;
    for (const glm::mat4& world : {world1, world3}) {
      const glm::vec3 normal = glm::normalize(glm::vec3(world * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f)));
      for (uint32_t k = 0; k < 2; ++k) {
        const glm::vec3 centroid = glm::vec3(world * glm::vec4(triangle_centroid(k), 1.0f));
        probes.push_back({glm::vec4(centroid + 1.5f * normal, 1.0f), glm::vec4(-normal, 0.0f)});
      }
    }
    const auto hits = trace(probes);
    const auto seen = trace(probes, "test/ray_query_candidate.comp.spv");
    for (size_t i = 0; i < probes.size(); ++i) {
      // Probes 0 and 1 aim at node 1, probes 2 and 3 at node 3.
      const bool shown = i < 2 ? shown1 : shown3;
      EXPECT_NEAR(hits[i], shown ? 1.5f : -1.0f, 1e-3f) << "probe " << i;
      // Triangle 0's material is the switched one: a candidate naming structure 0 while masked.
      const float candidate = i % 2 == 0 && masked_cutoff > 0.0f ? 0.0f : -2.0f;
      EXPECT_EQ(seen[i], shown ? candidate : -1.0f) << "probe " << i;
    }
  }
}

class RayTracingDisabled : public RayTracingSystemTest {
 protected:
  // Turns the feature off for the whole fixture; the set-up and the helpers are otherwise the
  // same.
  void configure(foundation::EngineConfig& config) override { config.enableVulkanRayTracing = false; }
};

TEST_F(RayTracingDisabled, BuildsNothing) {
  // Pushed directly and not through add_mesh, so no geometry buffers exist. The update has to stop
  // before it looks at them.
  repository_.meshes.push_back(foundation::Mesh{"Any", {foundation::MeshSurface{}}, {}, {}});
  add_node(1, 0, transform({}, glm::identity<glm::quat>(), 1.0f), true, 0);
  update();
  EXPECT_FALSE(repository_.tlas);
  EXPECT_TRUE(repository_.ray_tracing_buffers->blas.empty());
}

}  // namespace
}  // namespace velmora
