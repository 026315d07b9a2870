// A glTF node's scale split into the entity's uniform scale and the
// per-axis rest, which the node's own copy of its mesh carries in its vertices.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

#include "application/import/import_vertex.hpp"

namespace velmora::application {

// The entity keeps one uniform scale, never negative: the mean of the
// magnitudes of the node's three, so that a mirroring node keeps its size
// and its children inherit no mirror.
float uniform_node_scale(const glm::vec3& scale);

// What is left of `scale` once the uniform scale is taken out, signs
// included, or nothing when that is the identity, or when all three factors
// are zero and nothing can be divided out.
std::optional<glm::vec3> residual_node_scale(const glm::vec3& scale);

// Vertices scaled per axis by `residual`, as glTF's node matrix would: normals
// by its inverse, tangents by itself (both renormalised), and for a mirroring
// scale the triangles' winding and the tangents' handedness turned over, so
// that front faces stay front faces.
void apply_residual_scale(const glm::vec3& residual, std::vector<Vertex>& vertices,
                          std::vector<std::uint32_t>& indices);

}  // namespace velmora::application
