/*
 * Exercises MeshSystem through the repository it reads and the GPU buffers it fills. The fixture
 * puts geometry arrays, meshes and nodes into the repository, an update uploads the arrays and
 * derives draw records from the visible nodes, and the tests compare the draw list and the bytes
 * read back with values worked out here. Geometry goes up when the number of meshes changes, so a
 * test that wants an upload has to add a mesh as well as array data. Scene content may be added
 * before or after init, but the buffers are touched only after it.
 */
#include "application/scene/mesh_system.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "support/scene_gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

constexpr uint64_t mib = 1024 * 1024;

// Derives the fields from the first meshlet with different factors, so that a draw which mixes up
// two fields or two surfaces shows. For make_surface(3, 1, m) the vertex count is 13, the index
// count 33, the first index 9, the vertex offset 15 and the radius 3. The ranges need not match
// geometry in the arrays: the graph cases append none and still expect draws.
MeshSurface make_surface(uint32_t first_meshlet, uint32_t meshlets, uint64_t material) {
  MeshSurface s;
  s.meshlet_offset = first_meshlet;
  s.meshlet_count = meshlets;
  s.vertex_count = 10 + first_meshlet;
  s.index_count = 30 + first_meshlet;
  s.first_index = 3 * first_meshlet;
  s.vertex_offset = 5 * first_meshlet;
  s.sphere.center = glm::vec3(0.5f, float(first_meshlet), -1.0f);
  s.sphere.radius = 2.0f + float(meshlets);
  s.material = material;
  return s;
}

class MeshSystemTest : public testing::SceneGpuFixture {
 protected:
  // Not called from set-up, because several tests fill the repository first and so cover a system
  // that starts with meshes already there.
  void init() {
    system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    // Tells release_systems that there is something to clean up. A test that calls cleanup itself
    // must reset it.
    initialised_ = true;
  }
  void update() { system_.update(0.016f, UserInput{}, 1.0f); }
  void release_systems() override {
    if (initialised_) system_.cleanup();
  }

  // Returns the new mesh's index in repository_.meshes, which is what a mesh component refers to.
  // Output of the factory is swallowed. Google Test allows one stdout capture at a time, so
  // neither this nor add_node may be called while a test is capturing.
  uint64_t add_mesh(std::vector<MeshSurface> surfaces) {
    ::testing::internal::CaptureStdout();
    factory_.create_mesh(std::move(surfaces), "");
    ::testing::internal::GetCapturedStdout();
    return repository_.meshes.size() - 1;
  }
  // Parent 0 is the root entity, so a node without an explicit parent hangs directly below it.
  // Position, rotation and scale are local to the parent.
  Entity add_node(glm::vec3 position, glm::quat rotation, float scale, Entity parent = 0) {
    ::testing::internal::CaptureStdout();
    const Entity e = factory_.create_entity("", position, rotation, scale).first;
    ::testing::internal::GetCapturedStdout();
    factory_.link_entity_to_parent(e, parent);
    return e;
  }
  void give_mesh(Entity entity, uint64_t mesh) { repository_.mesh_components.emplace(entity, MeshComponent{true, mesh}); }
  TransformComponent& transform(Entity e) { return Repository::get_component(repository_.transform_components, e); }
  const MeshBuffers& buffers() { return *repository_.mesh_buffers; }

  // Geometry with a recognisable byte pattern in every array.
  void append_geometry(size_t vertices, size_t indices, size_t meshlets, size_t triangle_bytes, uint32_t seed) {
    // The seed makes the elements of one call differ from those of another: the first index is 1
    // for seed 1 and 9 for seed 9. A second batch written over the first, or at a wrong offset,
    // therefore fails the byte comparison. The narrowing casts wrap, which is harmless as only the
    // pattern matters.
    for (size_t i = 0; i < vertices; ++i) {
      GpuVertexPosition p;
      p.position = glm::vec3(float(i), float(seed), -float(i));
      repository_.vertex_positions.push_back(p);
      GpuVertexData d;
      d.normal[0] = uint8_t(i + seed);
      d.tangent[3] = uint8_t(i * 3);
      d.uv[1] = uint16_t(i * 7 + seed);
      repository_.vertex_data.push_back(d);
    }
    for (size_t i = 0; i < indices; ++i) repository_.indices.push_back(uint32_t(i * 13 + seed));
    for (size_t i = 0; i < meshlets; ++i) {
      Meshlet m;
      m.center = glm::vec3(float(seed));
      m.vertex_offset = uint32_t(i);
      // Wraps to 0 at i = 255, so with large counts this is a byte pattern and not a usable
      // triangle count.
      m.triangle_count = uint8_t(i + 1);
      repository_.meshlets.push_back(m);
      // One vertex index per meshlet, so both arrays grow by the same count.
      repository_.meshlet_vertex_indices.push_back(uint32_t(i * 5 + seed));
    }
    for (size_t i = 0; i < triangle_bytes; ++i) repository_.meshlet_triangle_indices.push_back(uint8_t(i * 31 + seed));
  }

  void expect_geometry_buffers_match_arrays() {
    // The element sizes are written as numbers (16, 16, 4, 48, 4 and 1 byte), so a change to the
    // layout of one of these structs fails here too: the length read back would no longer match
    // the array's bytes.
    EXPECT_EQ(read_mapped(*buffers().vertex_position_buffer, repository_.vertex_positions.size() * 16),
              bytes_of(repository_.vertex_positions));
    EXPECT_EQ(read_mapped(*buffers().vertex_data_buffer, repository_.vertex_data.size() * 16),
              bytes_of(repository_.vertex_data));
    EXPECT_EQ(read_mapped(*buffers().index_buffer, repository_.indices.size() * 4), bytes_of(repository_.indices));
    EXPECT_EQ(read_mapped(*buffers().meshlet_buffer, repository_.meshlets.size() * 48), bytes_of(repository_.meshlets));
    EXPECT_EQ(read_mapped(*buffers().meshlet_vertices, repository_.meshlet_vertex_indices.size() * 4),
              bytes_of(repository_.meshlet_vertex_indices));
    EXPECT_EQ(read_mapped(*buffers().meshlet_triangles, repository_.meshlet_triangle_indices.size()),
              bytes_of(repository_.meshlet_triangle_indices));
  }

  MeshSystem system_;
  bool initialised_ = false;
};

TEST_F(MeshSystemTest, CreatesTheElevenBuffersOfTheMeshBlock) {
  init();
  constexpr VkBufferUsageFlags dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  constexpr VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  constexpr VkBufferUsageFlags build = VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
  constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  constexpr VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  struct Expected {
    // Points at the repository's shared pointer rather than at the buffer, so that a buffer that
    // was never created is reported by name in the loop below instead of being dereferenced while
    // the table is built.
    const std::shared_ptr<BufferInstance>* buffer;
    const char* name;
    uint64_t size;
    VkBufferUsageFlags usage;
    MemoryUsage memory;
    AllocationCreateFlags allocation;
    VkMemoryPropertyFlags required;
  };
  // Positions and indices alone carry the acceleration structure build usage, as bottom-level
  // builds read them. The draw buffer is the one host-visible entry, written through a mapping, so
  // it needs no transfer usage.
  const Expected expected[] = {
      {&buffers().vertex_position_buffer, "Vertex Positions Storage Buffer", 128 * mib,
       dst | storage | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | build, MemoryUsage::Auto, 0, local},
      {&buffers().vertex_data_buffer, "Vertex Data Storage Buffer", 128 * mib,
       dst | storage | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, MemoryUsage::Auto, 0, local},
      {&buffers().index_buffer, "Index Storage Buffer", 64 * mib,
       dst | storage | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | build, MemoryUsage::Auto, 0, local},
      {&buffers().meshlet_buffer, "Meshlet Storage Buffer", 6 * mib, dst | storage, MemoryUsage::Auto, 0, local},
      {&buffers().meshlet_vertices, "Meshlet Vertex Storage Buffer", 32 * mib, dst | storage, MemoryUsage::Auto, 0,
       local},
      {&buffers().meshlet_triangles, "Meshlet Triangle Storage Buffer", 16 * mib, dst | storage, MemoryUsage::Auto,
       0, local},
      {&buffers().meshlet_task_commands_buffer, "Meshlet Task Commands Storage Buffer", 2 * mib,
       storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, MemoryUsage::Auto, 0, local},
      {&buffers().mesh_draw_buffer, "Mesh Draws Storage Buffer", 327680, storage, MemoryUsage::Auto,
       ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT, host},
      {&buffers().draw_count_buffer, "Draw Command Count Storage Buffer", 16, dst | storage, MemoryUsage::Auto, 0,
       local},
      // One indirect command per list of task commands.
      {&buffers().group_count_buffer, "Group Count Storage Buffer", 32,
       dst | storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, MemoryUsage::Auto, 0, local},
      {&buffers().luminance_histogram_buffer, "Luminance Histogram Buffer", 1024, dst | storage, MemoryUsage::GpuOnly, 0,
       local},
  };
  for (const Expected& e : expected) {
    // Has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_TRUE(*e.buffer) << e.name;
    const BufferTemplate& t = (*e.buffer)->buffer_template;
    EXPECT_EQ(t.name, e.name);
    EXPECT_EQ(t.size, e.size) << e.name;
    EXPECT_EQ(t.usage, e.usage) << e.name;
    EXPECT_EQ(t.memory_usage, e.memory) << e.name;
    EXPECT_EQ(t.allocation_flags, e.allocation) << e.name;
    EXPECT_EQ(t.required_flags, e.required) << e.name;
    EXPECT_EQ(t.create_flags, 0u) << e.name;
  }
}

TEST_F(MeshSystemTest, WithoutMeshesNothingIsUploadedOrDrawn) {
  init();
  // Fills the whole draw buffer with a pattern that no update would write, so that even a single
  // stray byte shows in the comparison at the end.
  const std::vector<std::byte> stale(327680, std::byte{0xCD});
  buffers().mesh_draw_buffer->copy_to_mapped(gpu_.getAllocator(), stale.data(), stale.size());
  update();
  update();
  EXPECT_TRUE(repository_.mesh_draws.empty());
  EXPECT_EQ(read_mapped(*buffers().mesh_draw_buffer, stale.size()), stale);  // kept as it was
}

TEST_F(MeshSystemTest, GeometryBuffersMatchTheArraysAfterEveryChangeOfTheMeshCount) {
  // Seven meshlets, matching the surface of the mesh added next. After the second batch the arrays
  // hold 150 vertices, 420 indices, 10 meshlets and 120 triangle bytes.
  append_geometry(100, 300, 7, 84, 1);
  give_mesh(add_node(glm::vec3(0), glm::identity<glm::quat>(), 1.0f), add_mesh({make_surface(0, 7, 0)}));
  init();
  update();
  expect_geometry_buffers_match_arrays();

  // A second import: what it added goes up after what is there.
  append_geometry(50, 120, 3, 36, 9);
  // No node uses this mesh. Its geometry must go up all the same, because the upload follows the
  // mesh list and not the scene graph.
  add_mesh({make_surface(7, 3, 1)});
  update();
  expect_geometry_buffers_match_arrays();

  // Same mesh count: the change stays on the host.
  const std::vector<std::byte> uploaded = read_mapped(*buffers().index_buffer, repository_.indices.size() * 4);
  // The element was 1 (0 * 13 + seed 1), so an upload in the next update would change the first
  // four bytes of the buffer.
  repository_.indices[0] = 0xFFFFFFFFu;
  update();
  EXPECT_EQ(read_mapped(*buffers().index_buffer, uploaded.size()), uploaded);
}

TEST_F(MeshSystemTest, EmptyArraysGetNoCopyAndNothingToCopyMakesNoStagingBuffer) {
  init();
  // The mesh count goes from 0 to 1, which triggers the upload path with nothing to upload. Vulkan
  // allows neither a buffer nor a copy region of size zero, so that path has to skip both.
  add_mesh({});  // a glTF mesh without primitives: every array empty
  update();
  EXPECT_TRUE(repository_.mesh_draws.empty());

  append_geometry(4, 6, 0, 0, 3);  // vertices and indices, no meshlets
  add_mesh({make_surface(0, 0, 0)});
  update();
  // The three meshlet arrays are still empty here, so the upload has to copy some arrays and leave
  // out others in one pass.
  expect_geometry_buffers_match_arrays();
}

TEST_F(MeshSystemTest, AnArrayPastItsBufferIsReportedAndCutToFit) {
  init();
  // Eight bytes more than the 16 MiB that the buffer was created with.
  repository_.meshlet_triangle_indices.resize(16 * mib + 8);
  for (size_t i = 0; i < repository_.meshlet_triangle_indices.size(); ++i) {
    // i * 7 alone repeats every 256 bytes. Adding the number of the 4096-byte block shifts the
    // pattern, so byte 0 is 0 and byte 4096 is 1, and a chunk copied to the wrong block is
    // noticed.
    repository_.meshlet_triangle_indices[i] = uint8_t(i * 7 + (i >> 12));
  }
  add_mesh({});
  ::testing::internal::CaptureStdout();
  update();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Counted against the size of the allocation, which is what the message reports, and not against
  // the requested size. For an allocation of exactly 16 MiB this is 8.
  const uint64_t excess = 16 * mib + 8 - buffers().meshlet_triangles->buffer.info.size;
  EXPECT_EQ(out, "meshlet_triangles size needs to be increased by " + std::to_string(excess) + "\n");
  std::vector<uint8_t> fitting(repository_.meshlet_triangle_indices.begin(),
                               repository_.meshlet_triangle_indices.begin() + 16 * mib);
  EXPECT_EQ(read_mapped(*buffers().meshlet_triangles, 16 * mib), bytes_of(fitting));
}

// Declared ahead because GraphCase takes the fixture by reference while the fixture is
// parametrised by GraphCase.
class MeshDrawGraphTest;

// One scene graph, built under the root, and the draws it must give.
struct GraphCase {
  std::string name;
  // Runs before init. It fills the repository and returns the draws in the order the system must
  // emit them, since the test compares index by index.
  std::function<std::vector<MeshDraw>(MeshDrawGraphTest&)> build;
};

// Position, rotation and scale are the node's world transform. Everything else is copied from the
// surface, and fields not set here keep their defaults, which matters where whole records are
// compared as bytes.
MeshDraw expected_draw(const MeshSurface& s, glm::vec3 position, glm::quat rotation, float scale) {
  MeshDraw d;
  d.position = position;
  d.scale = scale;
  d.rotation = rotation;
  d.center = s.sphere.center;
  d.radius = s.sphere.radius;
  d.meshlet_offset = s.meshlet_offset;
  d.meshlet_count = s.meshlet_count;
  d.vertex_count = s.vertex_count;
  d.index_count = s.index_count;
  d.first_index = s.first_index;
  d.vertex_offset = s.vertex_offset;
  // Keeps the low 32 bits: 0x100000005 becomes 5.
  d.material = static_cast<uint32_t>(s.material);
  return d;
}

// The case builders are free functions, so the protected helpers they call are made public here.
class MeshDrawGraphTest : public MeshSystemTest, public ::testing::WithParamInterface<GraphCase> {
 public:
  // The fixture's helpers, for the case builders.
  using MeshSystemTest::add_mesh;
  using MeshSystemTest::add_node;
  using MeshSystemTest::give_mesh;
  using MeshSystemTest::transform;
  Repository& repository() { return repository_; }
};

std::vector<MeshDraw> shared_mesh(MeshDrawGraphTest& f) {
  const MeshSurface a = make_surface(0, 3, 2);
  const MeshSurface b = make_surface(3, 1, 0x100000005ull);  // the draw keeps the low 32 bits
  const uint64_t mesh = f.add_mesh({a, b});
  const glm::quat turn = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0, 1, 1)));
  const Entity left = f.add_node(glm::vec3(-2, 0, 0), glm::identity<glm::quat>(), 1.0f);
  const Entity right = f.add_node(glm::vec3(3, 1, 0), turn, 2.0f);
  f.give_mesh(left, mesh);
  f.give_mesh(right, mesh);
  // Nodes come in the order in which they were linked to the parent, and within a node the
  // surfaces come in mesh order.
  return {expected_draw(a, {-2, 0, 0}, glm::identity<glm::quat>(), 1.0f),
          expected_draw(b, {-2, 0, 0}, glm::identity<glm::quat>(), 1.0f), expected_draw(a, {3, 1, 0}, turn, 2.0f),
          expected_draw(b, {3, 1, 0}, turn, 2.0f)};
}

std::vector<MeshDraw> hidden_subtree(MeshDrawGraphTest& f) {
  const MeshSurface s = make_surface(0, 2, 1);
  const uint64_t mesh = f.add_mesh({s});
  const Entity shown = f.add_node(glm::vec3(1, 2, 3), glm::identity<glm::quat>(), 1.0f);
  const Entity hidden = f.add_node(glm::vec3(0), glm::identity<glm::quat>(), 1.0f);
  const Entity below = f.add_node(glm::vec3(5, 0, 0), glm::identity<glm::quat>(), 1.0f, hidden);
  const Entity deeper = f.add_node(glm::vec3(0, 5, 0), glm::identity<glm::quat>(), 1.0f, below);
  for (Entity e : {shown, hidden, below, deeper}) f.give_mesh(e, mesh);
  // Only this node is switched off. The two nodes below it keep their own flag, so their draws
  // vanish only if visibility is inherited through more than one level.
  Repository::get_component(f.repository().node_components, hidden).visible = false;
  return {expected_draw(s, {1, 2, 3}, glm::identity<glm::quat>(), 1.0f)};
}

// Root, two transformed parents and a leaf, checked against glm's matrices.
std::vector<MeshDraw> transformed_chain(MeshDrawGraphTest& f) {
  const MeshSurface s = make_surface(4, 2, 3);
  const uint64_t mesh = f.add_mesh({s});
  struct Local {
    glm::vec3 position;
    glm::quat rotation;
    float scale;
  };
  const Local chain[] = {
      {{0.5f, 0, 0}, glm::angleAxis(0.3f, glm::vec3(0, 0, 1)), 1.5f},  // the root
      {{1, 2, 3}, glm::angleAxis(1.1f, glm::vec3(0, 1, 0)), 2.0f},
      {{0, -1, 4}, glm::angleAxis(-0.6f, glm::normalize(glm::vec3(1, 1, 0))), 0.5f},
      {{2, 0, -1}, glm::angleAxis(0.9f, glm::vec3(1, 0, 0)), 3.0f},
  };
  // The root's own transform counts as well: a traversal that started from identity below the root
  // would miss its offset, turn and factor 1.5.
  TransformComponent& root = f.transform(0);
  root.position = chain[0].position;
  root.rotation = chain[0].rotation;
  root.scale = chain[0].scale;
  Entity parent = 0;
  // Each new node becomes the parent of the next, so after the loop parent is the leaf, the only
  // node to get the mesh.
  for (size_t i = 1; i < 4; ++i) parent = f.add_node(chain[i].position, chain[i].rotation, chain[i].scale, parent);
  f.give_mesh(parent, mesh);

  glm::mat4 world(1.0f);
  glm::quat rotation = glm::identity<glm::quat>();
  float scale = 1.0f;
  for (const Local& local : chain) {
    // The child's matrix is multiplied on the right, so it applies to a point before its parents'
    // do.
    world = world * glm::translate(glm::mat4(1.0f), local.position) * glm::mat4_cast(local.rotation) *
            glm::scale(glm::mat4(1.0f), glm::vec3(local.scale));
    // Rotation and scale can be accumulated apart from the matrix because each scale is uniform
    // and so commutes with the rotations. The scales multiply to 1.5 * 2 * 0.5 * 3 = 4.5.
    rotation = rotation * local.rotation;
    scale *= local.scale;
  }
  return {expected_draw(s, glm::vec3(world[3]), rotation, scale)};
}

TEST_P(MeshDrawGraphTest, DrawsFollowTheVisibleSceneGraph) {
  // The scene is complete before init, so a single update must produce the uploads and the draws.
  const std::vector<MeshDraw> expected = GetParam().build(*this);
  init();
  update();
  const std::vector<MeshDraw>& draws = repository_.mesh_draws;
  ASSERT_EQ(draws.size(), expected.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("draw " + std::to_string(i));
    // Transforms are composed by two different routes and get a tolerance. Values copied from the
    // surface must match exactly.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(draws[i].position[k], expected[i].position[k], 1e-4f);
    // Compared component by component, so the negated quaternion would fail although it describes
    // the same rotation.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(draws[i].rotation[k], expected[i].rotation[k], 1e-5f);
    EXPECT_NEAR(draws[i].scale, expected[i].scale, 1e-5f);
    // The bounding sphere stays in mesh space; the ranges come from the surface.
    EXPECT_EQ(draws[i].center, expected[i].center);
    EXPECT_EQ(draws[i].radius, expected[i].radius);
    EXPECT_EQ(draws[i].meshlet_offset, expected[i].meshlet_offset);
    EXPECT_EQ(draws[i].meshlet_count, expected[i].meshlet_count);
    EXPECT_EQ(draws[i].vertex_count, expected[i].vertex_count);
    EXPECT_EQ(draws[i].index_count, expected[i].index_count);
    EXPECT_EQ(draws[i].first_index, expected[i].first_index);
    EXPECT_EQ(draws[i].vertex_offset, expected[i].vertex_offset);
    EXPECT_EQ(draws[i].material, expected[i].material);
    EXPECT_EQ(draws[i].zero, 0u);
  }
  // Compared with the system's own draw list, not with the expected one, because the expected
  // floats agree only within the tolerances above.
  EXPECT_EQ(read_mapped(*buffers().mesh_draw_buffer, draws.size() * sizeof(MeshDraw)), bytes_of(draws));
}

INSTANTIATE_TEST_SUITE_P(Graphs, MeshDrawGraphTest,
                         ::testing::Values(GraphCase{"SharedMesh", shared_mesh},
                                           GraphCase{"HiddenSubtree", hidden_subtree},
                                           GraphCase{"TransformedChain", transformed_chain}),
                         [](const auto& param_info) { return param_info.param.name; });

// The meshlet array outgrows its buffer: the surface it cuts through and the
// one past it get no draw, wherever they are used, so no pass reads a meshlet
// past the buffer's end. The cut is printed with the upload, not every frame.
TEST_F(MeshSystemTest, SurfacesPastTheGeometryCutGetNoDrawAndTheCutIsPrintedOnce) {
  // With 48-byte meshlets this is 6291456 / 48 = 131072, so the buffer's last meshlet is number
  // 131071.
  constexpr uint32_t held = 6 * mib / sizeof(Meshlet);
  append_geometry(64, 3, held + 2, 0, 4);
  const MeshSurface inside = make_surface(0, 2, 0);
  // Covers meshlets 131071 and 131072: the first is the last one that fits and the second is
  // already outside. Its vertex and index ranges stay well inside their buffers, so the meshlet
  // range alone decides.
  const uint64_t cut_through = add_mesh({inside, make_surface(held - 1, 2, 1)});
  // Starts at meshlet 131073, wholly outside.
  const uint64_t past = add_mesh({make_surface(held + 1, 1, 2)});
  give_mesh(add_node(glm::vec3(1.0f, 0.0f, 0.0f), glm::identity<glm::quat>(), 1.0f), cut_through);
  give_mesh(add_node(glm::vec3(0.0f, 2.0f, 0.0f), glm::identity<glm::quat>(), 3.0f), past);
  // The cut mesh is used a second time. The message must still say 2 of 3, because it counts
  // surfaces of meshes and not their uses by nodes.
  give_mesh(add_node(glm::vec3(0.0f, 0.0f, 4.0f), glm::identity<glm::quat>(), 1.0f), cut_through);
  init();

  ::testing::internal::CaptureStdout();
  update();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Two meshlets too many, which is 96 bytes if the allocation is exactly 6 MiB.
  const uint64_t excess = (held + 2) * sizeof(Meshlet) - buffers().meshlet_buffer->buffer.info.size;
  EXPECT_EQ(printed, "meshlet_buffer size needs to be increased by " + std::to_string(excess) +
                         "\n2 of 3 surfaces lie past the geometry buffers and are not drawn\n");

  const std::vector<MeshDraw> expected = {
      expected_draw(inside, glm::vec3(1.0f, 0.0f, 0.0f), glm::identity<glm::quat>(), 1.0f),
      expected_draw(inside, glm::vec3(0.0f, 0.0f, 4.0f), glm::identity<glm::quat>(), 1.0f)};
  // The first pass checks the result of the update above and the second that of the silent update
  // at the end of the first pass, so a later update must neither bring the dropped surfaces back
  // nor print again.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(repository_.mesh_draws.size(), expected.size());  // the count the passes draw
    EXPECT_EQ(read_mapped(*buffers().mesh_draw_buffer, expected.size() * sizeof(MeshDraw)), bytes_of(expected));
    ::testing::internal::CaptureStdout();
    update();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
}

TEST_F(MeshSystemTest, CleanupReleasesTheBuffersAndTheVertexAndIndexArrays) {
  append_geometry(8, 12, 2, 8, 4);
  add_mesh({make_surface(0, 2, 0)});
  init();
  update();
  system_.cleanup();
  // Keeps release_systems from cleaning up a second time.
  initialised_ = false;
  EXPECT_TRUE(repository_.vertex_positions.empty());
  EXPECT_TRUE(repository_.vertex_data.empty());
  EXPECT_TRUE(repository_.indices.empty());
  // The three meshlet arrays survive cleanup with the sizes given to append_geometry: 2 meshlets,
  // one vertex index for each, and 8 triangle bytes.
  EXPECT_EQ(repository_.meshlets.size(), 2u);
  EXPECT_EQ(repository_.meshlet_vertex_indices.size(), 2u);
  EXPECT_EQ(repository_.meshlet_triangle_indices.size(), 8u);
}

}  // namespace
}  // namespace velmora::application
