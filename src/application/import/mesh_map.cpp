// A node's map applied to its mesh copy's vertices.
#include "application/import/mesh_map.hpp"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <utility>

namespace velmora::application {

namespace {

glm::vec3 normalized_or_zero(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 0.0f ? v / length : v;
}

}  // namespace

void apply_mesh_map(const glm::mat3& map, std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices) {
  const bool mirrors = glm::determinant(map) < 0.0f;
  // Normals go by the inverse transpose; its multiple by the determinant, the
  // cofactor matrix, has no division, so a map that flattens an axis flattens
  // them onto it.
  const glm::mat3 cofactor =
      glm::mat3(glm::cross(map[1], map[2]), glm::cross(map[2], map[0]), glm::cross(map[0], map[1])) *
      (mirrors ? -1.0f : 1.0f);
  for (Vertex& v : vertices) {
    v.position = map * v.position;
    v.normal = normalized_or_zero(cofactor * v.normal);
    v.tangent = glm::vec4(normalized_or_zero(map * glm::vec3(v.tangent)), mirrors ? -v.tangent.w : v.tangent.w);
  }
  if (!mirrors) return;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

}  // namespace velmora::application
