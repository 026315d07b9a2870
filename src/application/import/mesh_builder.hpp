// MeshBuilder: a glTF primitive turned into packed vertices and meshlets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "application/import/import_vertex.hpp"
#include "application/import/meshlet_builder.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/mesh.hpp"

namespace velmora::foundation {
struct Repository;
}

namespace velmora::application {

// U8(v): (v + 1) * 127.5 truncated, after clamping v to [-1, 1] (NaN as -1), so
// that -1, 0 and +1 give 0, 127 and 255 and nothing wraps.
std::uint8_t pack_signed_unit(float value);

// One primitive's geometry made ready apart from the scene store, so that any
// thread can make it: indices local to its vertices, meshlet offsets local to
// the surface with draw index 0, and the surface's bounds.
struct PreparedSurface {
  std::vector<foundation::GpuVertexPosition> positions;
  std::vector<foundation::GpuVertexData> attributes;
  std::vector<std::uint32_t> indices;
  MeshletData meshlets;
  foundation::BoundingSphere sphere;
  foundation::AABB aabb;
};

// The per-primitive geometry steps of the import: optimisation, packing and the
// append to the scene store.
class MeshBuilder {
 public:
  // Merges byte-equal vertices, then reorders triangles for the vertex cache and
  // for overdraw (threshold 1.05) and vertices into first-use order. The vertex
  // array ends with exactly the unique vertices the indices use. Needs a
  // triangle list (index count a multiple of 3) whose indices name vertices.
  static void optimize_mesh(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices);

  // Splits every vertex into its 16-byte position and 16-byte packed attributes.
  static std::pair<std::vector<foundation::GpuVertexPosition>, std::vector<foundation::GpuVertexData>> pack_vertices(
      const std::vector<Vertex>& vertices);

  // The mean of the positions with the farthest of them, and the box around them.
  static std::pair<foundation::BoundingSphere, foundation::AABB> surface_bounds(
      const std::vector<foundation::GpuVertexPosition>& positions);

  // Optimises, packs and splits one primitive into meshlets; touches nothing
  // shared, so primitives can be prepared side by side. Needs what
  // optimize_mesh needs.
  static PreparedSurface prepare_surface(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices);

  // Appends a prepared surface after what the store holds: its meshlets take
  // the store's next draw index and meshlet array offsets, its indices the
  // store's vertex offset. Gives the surface, material 0.
  static foundation::MeshSurface append_prepared(PreparedSurface& surface, foundation::Repository& repository);

  // Appends one surface's arrays to the store (indices already global) and gives
  // the surface that describes where they lie, with its bounds; material 0.
  static foundation::MeshSurface append_surface(std::vector<foundation::GpuVertexPosition>& positions,
                                                std::vector<foundation::GpuVertexData>& attributes,
                                                std::vector<std::uint32_t>& indices, MeshletData& meshlets,
                                                foundation::Repository& repository);

 private:
  static foundation::MeshSurface append_arrays(const std::vector<foundation::GpuVertexPosition>& positions,
                                               const std::vector<foundation::GpuVertexData>& attributes,
                                               const std::vector<std::uint32_t>& indices, const MeshletData& meshlets,
                                               foundation::Repository& repository);
};

}  // namespace velmora::application
