/*
 * Turns buffer sizes in bytes into element counts and tests a surface's ranges against those
 * counts. GeometryCapacity::of reads the sizes once, and is_drawable and is_buildable then judge
 * any number of surfaces by that snapshot without touching the buffers. A snapshot does not follow
 * its buffers, so it has to be taken again after one of them is replaced.
 */
#include "application/scene/geometry_capacity.hpp"

#include <algorithm>

#include "foundation/buffer_instance.hpp"

namespace velmora::application {
namespace {

template <typename Element>
uint64_t elements_held(const std::shared_ptr<foundation::BufferInstance>& buffer) {
  // The division rounds down, so a partial element at the end does not count: 100 bytes hold 8
  // elements of 12 bytes.
  return buffer ? buffer->buffer_template.size / sizeof(Element) : 0;
}

// The range [first, first + count) within [0, capacity), in 64 bits so that no
// sum wraps; an empty range reads nothing, wherever it starts.
bool within(uint64_t first, uint64_t count, uint64_t capacity) { return count == 0 || first + count <= capacity; }

}  // namespace

GeometryCapacity GeometryCapacity::of(const foundation::MeshBuffers& buffers) {
  GeometryCapacity capacity;
  capacity.vertex_positions = elements_held<foundation::GpuVertexPosition>(buffers.vertex_position_buffer);
  capacity.vertex_data = elements_held<foundation::GpuVertexData>(buffers.vertex_data_buffer);
  capacity.indices = elements_held<uint32_t>(buffers.index_buffer);
  capacity.meshlets = elements_held<foundation::Meshlet>(buffers.meshlet_buffer);
  capacity.meshlet_vertices = elements_held<uint32_t>(buffers.meshlet_vertices);
  capacity.meshlet_triangle_bytes = elements_held<uint8_t>(buffers.meshlet_triangles);
  return capacity;
}

bool is_drawable(const foundation::MeshSurface& surface, std::span<const foundation::Meshlet> meshlets,
                 const GeometryCapacity& capacity) {
  // The shorter of the two vertex arrays sets the limit: 100 positions and 80 data records allow
  // 80 vertices.
  const uint64_t vertices = std::min(capacity.vertex_positions, capacity.vertex_data);
  if (!within(surface.vertex_offset, surface.vertex_count, vertices)) return false;
  if (!within(surface.meshlet_offset, surface.meshlet_count, capacity.meshlets)) return false;
  // The meshlets' own lists, as far as the store holds them (an import holds them all).
  const uint64_t first = std::min<uint64_t>(surface.meshlet_offset, meshlets.size());
  // Both ends are clamped to the span, since subspan must not leave it: offset 8 and count 4 over
  // 10 meshlets check meshlets 8 and 9, and offset 12 checks none.
  const uint64_t last = std::min<uint64_t>(uint64_t{surface.meshlet_offset} + surface.meshlet_count, meshlets.size());
  const auto own = meshlets.subspan(first, last - first);
  return std::all_of(own.begin(), own.end(), [&](const foundation::Meshlet& meshlet) {
    // Each triangle takes three one-byte entries, so 100 triangles need 300 bytes from
    // triangle_offset on.
    return within(meshlet.vertex_offset, meshlet.vertex_count, capacity.meshlet_vertices) &&
           within(meshlet.triangle_offset, uint64_t{meshlet.triangle_count} * 3, capacity.meshlet_triangle_bytes);
  });
}

// Vertex data and meshlets are not looked at, so a surface can be buildable without being
// drawable.
bool is_buildable(const foundation::MeshSurface& surface, const GeometryCapacity& capacity) {
  return within(surface.vertex_offset, surface.vertex_count, capacity.vertex_positions) &&
         within(surface.first_index, surface.index_count, capacity.indices);
}

}  // namespace velmora::application
