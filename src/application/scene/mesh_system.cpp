// Geometry uploads and the per-frame mesh draws.
#include "application/scene/mesh_system.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "application/scene/geometry_capacity.hpp"
#include "application/scene/geometry_upload.hpp"
#include "application/scene/transform_system.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"

namespace velmora::application {

using foundation::BufferInstance;
using foundation::BufferTemplate;
using foundation::MemoryUsage;
using foundation::MeshDraw;
using foundation::Repository;
using foundation::TransformComponent;

namespace {

// Creates the scene's GPU buffers and turns the scene graph into a flat list of mesh draws on each
// update. The update compares the mesh count with the last one seen; on a difference it uploads
// the geometry arrays and works out afresh which surfaces fit their buffers. It then walks the
// graph from entity 0, composing transforms on the way down, and fills the repository's
// mesh_draws, which write_draws trims and copies to the mapped draw buffer. The table of drawable
// surfaces must be filled before the walk, because a surface missing from it is skipped.
constexpr uint64_t mib = 1024 * 1024;
constexpr VkMemoryPropertyFlags device_local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

// Defaults suit a buffer that the GPU alone touches. A buffer the host writes must override both
// the allocation flags and the required memory properties, as the mesh draw buffer does, because
// device-local memory need not be mappable.
std::shared_ptr<BufferInstance> make_buffer(graphics::ResourceAllocator& allocator, std::string name, uint64_t size,
                                            VkBufferUsageFlags usage, MemoryUsage memory_usage = MemoryUsage::Auto,
                                            foundation::AllocationCreateFlags allocation_flags = 0,
                                            VkMemoryPropertyFlags required = device_local) {
  return allocator.create_buffer(
      BufferTemplate(std::move(name), size, usage, memory_usage, allocation_flags, required, 0));
}

// One geometry array beside its buffer, as the capacity messages name it.
struct GeometryArray {
  const char* buffer_label;
  uint64_t length;  // bytes
  // Borrowed from the repository's shared pointer, so an entry is valid while that buffer stays in
  // place. upload_mesh dereferences it without a check, hence the buffers must have been created
  // first.
  const BufferInstance* buffer;
};

template <typename T>
GeometryArray geometry_array(const char* label, const std::vector<T>& array,
                             const std::shared_ptr<BufferInstance>& buffer) {
  // The element count is widened to 64 bits before the multiplication: 1000 elements of 4 bytes
  // give a length of 4000.
  return {label, uint64_t{array.size()} * sizeof(T), buffer.get()};
}

std::array<GeometryArray, 6> geometry_arrays(const Repository& repo) {
  const foundation::MeshBuffers& buffers = *repo.mesh_buffers;
  return {
      geometry_array("vertex_position_buffer", repo.vertex_positions, buffers.vertex_position_buffer),
      geometry_array("vertex_data_buffer", repo.vertex_data, buffers.vertex_data_buffer),
      geometry_array("index_buffer", repo.indices, buffers.index_buffer),
      geometry_array("meshlet_buffer", repo.meshlets, buffers.meshlet_buffer),
      geometry_array("meshlet_vertices", repo.meshlet_vertex_indices, buffers.meshlet_vertices),
      geometry_array("meshlet_triangles", repo.meshlet_triangle_indices, buffers.meshlet_triangles),
  };
}

uint64_t allocation_size(const BufferInstance& buffer) { return buffer.buffer.info.size; }

// A surface the last upload did not see (there is none while the mesh count is unchanged) is not drawn either.
bool is_drawn(const std::vector<std::vector<bool>>& drawable, uint64_t mesh, size_t surface) {
  return mesh < drawable.size() && surface < drawable[mesh].size() && drawable[mesh][surface];
}

}  // namespace

void MeshSystem::prepare() { create_buffers(); }

void MeshSystem::create_buffers() {
  // The build-input usage is tied to the ray tracing switch and goes to the position and index
  // buffers alone, since those are what the bottom-level builds read.
  const bool ray_tracing = foundation::EngineConfig::get().enableVulkanRayTracing;
  const VkBufferUsageFlags build_input =
      ray_tracing ? VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR : 0;
  constexpr VkBufferUsageFlags dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  constexpr VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  graphics::ResourceAllocator& allocator = *resource_allocator_;
  foundation::MeshBuffers& buffers = *repository_->mesh_buffers;
  buffers.uploaded = {};  // new buffers hold nothing yet

  buffers.vertex_position_buffer = make_buffer(allocator, "Vertex Positions Storage Buffer", 128 * mib,
                                               dst | storage | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | build_input);
  buffers.vertex_data_buffer = make_buffer(allocator, "Vertex Data Storage Buffer", 128 * mib,
                                           dst | storage | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  buffers.index_buffer =
      // A storage buffer too: the ray query reads the triangles of alpha-masked surfaces.
      make_buffer(allocator, "Index Storage Buffer", 64 * mib,
                  dst | storage | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | build_input);
  buffers.meshlet_buffer = make_buffer(allocator, "Meshlet Storage Buffer", 6 * mib, dst | storage);
  buffers.meshlet_vertices = make_buffer(allocator, "Meshlet Vertex Storage Buffer", 32 * mib, dst | storage);
  buffers.meshlet_triangles = make_buffer(allocator, "Meshlet Triangle Storage Buffer", 16 * mib, dst | storage);
  // There is no transfer usage here, unlike the geometry buffers: the contents cannot arrive by a
  // copy command. The indirect usage lets draw commands take their arguments from it.
  buffers.meshlet_task_commands_buffer = make_buffer(allocator, "Meshlet Task Commands Storage Buffer", 2 * mib,
                                                     storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT);
  // Rewritten by the host on updates that have draws, so it asks for host-visible memory. Being
  // host-coherent, the writes need no explicit flush. Its size is what limits the draw list to
  // max_mesh_draws records.
  buffers.mesh_draw_buffer =
      make_buffer(allocator, "Mesh Draws Storage Buffer", max_mesh_draws * sizeof(MeshDraw), storage,
                  MemoryUsage::Auto, foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  buffers.draw_count_buffer =
      make_buffer(allocator, "Draw Command Count Storage Buffer", sizeof(foundation::DrawCommandCounts), dst | storage);
  // Holds one group count record for each of the kDrawLists lists. Transfer usage allows the
  // records to be filled or reset by a command, and indirect usage allows them to be read as draw
  // arguments.
  buffers.group_count_buffer = make_buffer(allocator, "Group Count Storage Buffer",
                                           foundation::kDrawLists * sizeof(foundation::MeshTaskGroupCount),
                                           dst | storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT);
  buffers.luminance_histogram_buffer =
      make_buffer(allocator, "Luminance Histogram Buffer", 1024, dst | storage, MemoryUsage::GpuOnly);
}

void MeshSystem::update(float /*delta_time*/, const foundation::UserInput& /*input*/, float /*aspect_ratio*/) {
  Repository& repo = *repository_;
  // Only a change in the number of meshes triggers an upload.
  const uint64_t mesh_count = repo.meshes.size();
  // The test is for inequality, so removing meshes triggers the same work as adding them. Both
  // calls belong together: an upload without a new table would leave the walk below judging
  // surfaces by the old meshes.
  if (mesh_count != uploaded_mesh_count_) {
    uploaded_mesh_count_ = mesh_count;
    upload_mesh();
    find_drawable_surfaces();
  }

  // The list is rebuilt from nothing on each update, so moved, hidden or removed nodes need no
  // tracking.
  repo.mesh_draws.clear();
  // Stands in as the parent of the root, so that composing it with the root's local transform
  // leaves that transform as it is.
  TransformComponent identity;
  identity.position = glm::vec3(0.0f);
  identity.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  identity.scale = 1.0f;
  identity.parent_position = glm::vec3(0.0f);
  identity.parent_rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  identity.parent_scale = 1.0f;
  // Entity 0 is the root of the walk. This has to come after the upload block, because
  // collect_draws looks up each surface in drawable_surfaces_.
  collect_draws(0, identity);

  if (repo.mesh_draws.empty()) return;  // the buffer keeps its old contents; the count is 0
  write_draws();
}

void MeshSystem::write_draws() {
  Repository& repo = *repository_;
  const BufferInstance& buffer = *repo.mesh_buffers->mesh_draw_buffer;
  // The limit is the size the buffer was requested with, here max_mesh_draws records. With 5000
  // draws, bytes exceeds it, the message is printed and the list is cut to 4096 entries; the last
  // 904 in walk order are lost.
  const uint64_t capacity = buffer.buffer_template.size;
  const uint64_t bytes = uint64_t{repo.mesh_draws.size()} * sizeof(MeshDraw);
  if (bytes > capacity) {
    fmt::print("mesh_draw_buffer size needs to be increased by {}\n", bytes - allocation_size(buffer));
    // The passes get the count from the array: keep only what the buffer holds.
    repo.mesh_draws.resize(static_cast<size_t>(capacity / sizeof(MeshDraw)));
  }
  const size_t size = repo.mesh_draws.size() * sizeof(MeshDraw);
  // Guards the copy when the list is empty, whether it came in that way or the trim left nothing.
  if (size == 0) return;
  buffer.copy_to_mapped(gpu_->getAllocator(), repo.mesh_draws.data(), size);
}

// Walks depth first and appends a node's own surfaces before those of its children, so the draw
// order follows the graph. It appends to mesh_draws without clearing it; that is the caller's job.
// Nothing here stops a cycle among the children, so the graph must be a tree.
void MeshSystem::collect_draws(foundation::Entity entity, const TransformComponent& parent) {
  Repository& repo = *repository_;
  const foundation::NodeComponent& node = Repository::find_component(repo.node_components, entity).value().get();
  // Tested before the transform is looked up, so a hidden node costs neither a composition nor a
  // visit to its children.
  if (!node.visible) return;  // the whole subtree stays undrawn

  const TransformComponent& local = Repository::find_component(repo.transform_components, entity).value().get();
  // Kept on this call's stack and handed to the children by reference, which holds because the
  // recursion ends before this call returns.
  const TransformComponent world = TransformSystem::compose(parent, local);

  if (auto mesh_component = Repository::find_component(repo.mesh_components, entity)) {
    const uint64_t mesh_index = mesh_component->get().mesh;
    // The checked access throws for a mesh index outside the array instead of reading past it.
    const foundation::Mesh& mesh = repo.meshes.at(mesh_index);
    // A mesh gives one draw per drawable surface, and these draws share the node's transform. They
    // differ in bounds, meshlet range, index range and material.
    for (size_t s = 0; s < mesh.surfaces.size(); ++s) {
      if (!is_drawn(drawable_surfaces_, mesh_index, s)) continue;  // past the geometry buffers' cut
      const foundation::MeshSurface& surface = mesh.surfaces[s];
      MeshDraw draw;
      draw.position = world.position;
      draw.scale = world.scale;
      draw.rotation = world.rotation;
      draw.center = surface.sphere.center;
      draw.radius = surface.sphere.radius;
      draw.meshlet_offset = surface.meshlet_offset;
      draw.meshlet_count = surface.meshlet_count;
      draw.vertex_count = surface.vertex_count;
      draw.index_count = surface.index_count;
      draw.first_index = surface.first_index;
      draw.vertex_offset = surface.vertex_offset;
      draw.material = static_cast<uint32_t>(surface.material);
      draw.zero = 0;
      repo.mesh_draws.push_back(draw);
    }
  }

  for (const foundation::Entity child : node.children) collect_draws(child, world);
}

// Compares lengths with buffer sizes purely to report; the loop changes no array. The upload and
// the flush follow even when something is too large.
void MeshSystem::upload_mesh() {
  Repository& repo = *repository_;
  for (const GeometryArray& array : geometry_arrays(repo)) {
    if (array.length > array.buffer->buffer_template.size) {
      fmt::print("{} size needs to be increased by {}\n", array.buffer_label,
                 array.length - allocation_size(*array.buffer));
    }
  }
  // An import has queued its own geometry already; only what else reached the
  // arrays goes up here. The flush puts it all on the device before the systems
  // after this one build from it.
  upload_new_geometry(*resource_allocator_, repo);
  resource_allocator_->task_queue().flush();
}

// Rebuilds the table for all meshes, not just new ones, as the mesh count may have shrunk. Flags
// are pushed in surface order, so position s in a row belongs to surface s: if the second of three
// surfaces is past the cut, the row reads true, false, true.
void MeshSystem::find_drawable_surfaces() {
  const Repository& repo = *repository_;
  const GeometryCapacity capacity = GeometryCapacity::of(*repo.mesh_buffers);
  // Gives each mesh an empty row first, so that a mesh without surfaces still has its place and
  // the rows stay aligned with mesh indices.
  drawable_surfaces_.assign(repo.meshes.size(), {});
  uint64_t surfaces = 0;
  uint64_t cut = 0;
  for (size_t m = 0; m < repo.meshes.size(); ++m) {
    for (const foundation::MeshSurface& surface : repo.meshes[m].surfaces) {
      const bool drawable = is_drawable(surface, repo.meshlets, capacity);
      drawable_surfaces_[m].push_back(drawable);
      ++surfaces;
      cut += drawable ? 0 : 1;
    }
  }
  // Once per upload, beside the messages of the arrays that were cut.
  if (cut != 0) fmt::print("{} of {} surfaces lie past the geometry buffers and are not drawn\n", cut, surfaces);
}

void MeshSystem::cleanup() {
  foundation::MeshBuffers& buffers = *repository_->mesh_buffers;
  // The list holds pointers to the shared pointers, so the loop passes on the repository's own
  // handles without copying them. A buffer added in create_buffers has to be added here too, or it
  // is not destroyed.
  for (const auto* buffer :
       {&buffers.vertex_position_buffer, &buffers.vertex_data_buffer, &buffers.index_buffer, &buffers.meshlet_buffer,
        &buffers.meshlet_vertices, &buffers.meshlet_triangles, &buffers.meshlet_task_commands_buffer,
        &buffers.mesh_draw_buffer, &buffers.draw_count_buffer, &buffers.group_count_buffer,
        &buffers.luminance_histogram_buffer}) {
    resource_allocator_->destroy_buffer(*buffer);
  }
  repository_->vertex_data.clear();
  repository_->vertex_positions.clear();
  repository_->indices.clear();
}

}  // namespace velmora::application
