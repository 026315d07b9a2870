// A glTF node's scale split into the entity's uniform scale and the
// per-axis rest, which the node's own copy of its mesh carries in its vertices.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

#include "application/import/import_vertex.hpp"

namespace velmora::application {

// The entity keeps one uniform scale: the mean of the node's three.
float uniform_node_scale(const glm::vec3& scale);

// What is left of `scale` once the uniform scale is taken out, or nothing when
// the scale is uniform, or when its mean is not positive and so cannot be
// divided out.
std::optional<glm::vec3> residual_node_scale(const glm::vec3& scale);

// Vertices scaled per axis by `residual`, as glTF's node matrix would: normals
// by its inverse, tangents by itself (both renormalised), and for a mirroring
// scale the triangles' winding and the tangents' handedness turned over, so
// that front faces stay front faces.
void apply_residual_scale(const glm::vec3& residual, std::vector<Vertex>& vertices,
                          std::vector<std::uint32_t>& indices);

}  // namespace velmora::application
