// The linear map a node's copy of its mesh carries, applied to the vertices.
#pragma once

#include <cstdint>
#include <glm/mat3x3.hpp>
#include <vector>

#include "application/import/import_vertex.hpp"

namespace velmora::application {

// Vertices moved by `map` as glTF's node matrix would move them: positions
// and tangents by the map, normals by its inverse transpose (both
// renormalised), and for a mirroring map the triangles' winding and the
// tangents' handedness turned over, so that front faces stay front faces.
void apply_mesh_map(const glm::mat3& map, std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices);

}  // namespace velmora::application
