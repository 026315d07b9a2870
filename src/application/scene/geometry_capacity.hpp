// What the scene's geometry buffers hold, and whether a surface lies wholly inside them.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/gpu_records.hpp"
#include "foundation/mesh.hpp"
#include "foundation/scene_buffers.hpp"

namespace velmora::application {

// Elements of each geometry array that its buffer holds (0 without a buffer).
// An array longer than its buffer is cut at upload: a surface past the cut must
// be neither drawn nor built, or the device reads past the buffer's end.
struct GeometryCapacity {
  uint64_t vertex_positions = 0;
  uint64_t vertex_data = 0;
  uint64_t indices = 0;
  uint64_t meshlets = 0;
  uint64_t meshlet_vertices = 0;
  uint64_t meshlet_triangle_bytes = 0;

  static GeometryCapacity of(const foundation::MeshBuffers& buffers);
};

// Whether the buffers hold all that a mesh draw of `surface` reads: its
// vertices, its meshlets and their vertex and triangle lists. `meshlets` is the
// scene store's meshlet array.
bool is_drawable(const foundation::MeshSurface& surface, std::span<const foundation::Meshlet> meshlets,
                 const GeometryCapacity& capacity);

// Whether the buffers hold the positions and indices that the surface's
// acceleration structure is built from.
bool is_buildable(const foundation::MeshSurface& surface, const GeometryCapacity& capacity);

}  // namespace velmora::application
