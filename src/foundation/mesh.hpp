#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/bounds.hpp"

namespace velmora::foundation {

// One imported primitive: where its data lies in the scene store's arrays.
struct MeshSurface {
  uint32_t meshlet_offset = 0;
  uint32_t meshlet_count = 0;
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  uint32_t first_index = 0;
  uint32_t vertex_offset = 0;
  BoundingSphere sphere;
  AABB aabb;
  uint64_t material = 0;
  uint64_t draw_index = 0;
  uint64_t blas_index = UINT64_MAX;  // no acceleration structure yet
};

// One glTF mesh: its surfaces in primitive order and their combined bounds.
struct Mesh {
  std::string name;
  std::vector<MeshSurface> surfaces;
  BoundingSphere sphere;
  AABB aabb;
};

}  // namespace velmora::foundation
