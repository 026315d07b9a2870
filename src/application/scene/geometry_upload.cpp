/*
 * Sends the unsent tail of each geometry array to its buffer and notes how far each array has got.
 * upload_new_geometry reads the counts left by the previous run, passes each to upload_tail, and
 * stores the returned counts for the next run.
 */
#include "application/scene/geometry_upload.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/i_resource_allocator.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {
namespace {

// Queues the part of `array` past `given` that `buffer` holds; gives the new count.
template <typename T>
uint64_t upload_tail(foundation::IResourceAllocator& allocator, const std::vector<T>& array,
                     const std::shared_ptr<foundation::BufferInstance>& buffer, uint64_t given) {
  // Without a buffer the count falls to 0, so the whole array goes up once a buffer exists.
  if (!buffer) return 0;
  // With 100 elements, room for 80 and 50 already given, elements 50 to 79 are queued and 80 is
  // returned.
  const uint64_t held = std::min<uint64_t>(array.size(), buffer->buffer_template.size / sizeof(T));
  const uint64_t from = given <= array.size() ? given : 0;
  if (held > from) {
    allocator.upload_buffer(*buffer, from * sizeof(T), array.data() + from, (held - from) * sizeof(T));
  }
  return held;
}

}  // namespace

void upload_new_geometry(foundation::IResourceAllocator& allocator, foundation::Repository& repository) {
  if (!repository.mesh_buffers) return;
  foundation::MeshBuffers& buffers = *repository.mesh_buffers;
  const foundation::GeometryUploaded& given = buffers.uploaded;
  // The new counts gather in a local and are stored after the last upload, so an exception halfway
  // leaves all six old counts in place.
  foundation::GeometryUploaded uploaded;
  uploaded.vertex_positions =
      upload_tail(allocator, repository.vertex_positions, buffers.vertex_position_buffer, given.vertex_positions);
  uploaded.vertex_data = upload_tail(allocator, repository.vertex_data, buffers.vertex_data_buffer, given.vertex_data);
  uploaded.indices = upload_tail(allocator, repository.indices, buffers.index_buffer, given.indices);
  uploaded.meshlets = upload_tail(allocator, repository.meshlets, buffers.meshlet_buffer, given.meshlets);
  uploaded.meshlet_vertex_indices =
      upload_tail(allocator, repository.meshlet_vertex_indices, buffers.meshlet_vertices, given.meshlet_vertex_indices);
  uploaded.meshlet_triangle_indices = upload_tail(allocator, repository.meshlet_triangle_indices,
                                                  buffers.meshlet_triangles, given.meshlet_triangle_indices);
  buffers.uploaded = uploaded;
}

}  // namespace velmora::application
