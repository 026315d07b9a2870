// Flat normals: one per triangle, its corners split from their neighbours.
#include "application/import/flat_normals.hpp"

#include <cmath>
#include <glm/geometric.hpp>
#include <numeric>
#include <utility>

namespace velmora::application {

glm::vec3 flat_normal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
  // In double precision, so that neither tiny nor huge (but finite) triangles
  // underflow or overflow on the way to their direction.
  const glm::dvec3 cross = glm::cross(glm::dvec3(b) - glm::dvec3(a), glm::dvec3(c) - glm::dvec3(a));
  const double length = glm::length(cross);
  if (!(length > 0.0) || !std::isfinite(length)) return glm::vec3(0.0f, 0.0f, 1.0f);
  // Adding zero turns -0 into +0: the optimiser merges only vertices equal
  // byte for byte, and coplanar neighbours should merge again.
  return glm::vec3(cross / length) + glm::vec3(0.0f);
}

void split_flat_normals(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices) {
  std::vector<Vertex> split;
  split.reserve(indices.size());
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    const Vertex* corner[3] = {&vertices[indices[i]], &vertices[indices[i + 1]], &vertices[indices[i + 2]]};
    const glm::vec3 normal = flat_normal(corner[0]->position, corner[1]->position, corner[2]->position);
    for (const Vertex* v : corner) {
      Vertex& out = split.emplace_back(*v);
      out.normal = normal;
      out.tangent = glm::vec4(0.0f);
    }
  }
  indices.resize(split.size());
  std::iota(indices.begin(), indices.end(), 0u);
  vertices = std::move(split);
}

}  // namespace velmora::application
