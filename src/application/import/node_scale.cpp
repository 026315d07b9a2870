// A node's scale split into the entity's uniform part and the per-axis rest its mesh carries.
#include "application/import/node_scale.hpp"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <utility>

namespace velmora::application {

namespace {

// Below this a per-axis difference does not show in a mesh.
constexpr float kUniformTolerance = 1e-5f;

glm::vec3 normalized_or_zero(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 0.0f ? v / length : v;
}

}  // namespace

float uniform_node_scale(const glm::vec3& scale) {
  const glm::vec3 magnitude = glm::abs(scale);
  return (magnitude.x + magnitude.y + magnitude.z) / 3.0f;
}

std::optional<glm::vec3> residual_node_scale(const glm::vec3& scale) {
  const float uniform = uniform_node_scale(scale);
  if (!(uniform > 0.0f)) return std::nullopt;
  const glm::vec3 residual = scale / uniform;
  const glm::vec3 off = glm::abs(residual - glm::vec3(1.0f));
  if (off.x <= kUniformTolerance && off.y <= kUniformTolerance && off.z <= kUniformTolerance) return std::nullopt;
  return residual;
}

void apply_residual_scale(const glm::vec3& residual, std::vector<Vertex>& vertices,
                          std::vector<std::uint32_t>& indices) {
  const bool mirrors = residual.x * residual.y * residual.z < 0.0f;
  // Normals go by the inverse transpose; its multiple by the determinant has
  // no division, so an axis scaled to zero flattens them onto that axis.
  const glm::vec3 cofactor =
      glm::vec3(residual.y * residual.z, residual.x * residual.z, residual.x * residual.y) * (mirrors ? -1.0f : 1.0f);
  for (Vertex& v : vertices) {
    v.position *= residual;
    v.normal = normalized_or_zero(v.normal * cofactor);
    v.tangent = glm::vec4(normalized_or_zero(glm::vec3(v.tangent) * residual), mirrors ? -v.tangent.w : v.tangent.w);
  }
  if (!mirrors) return;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

}  // namespace velmora::application
