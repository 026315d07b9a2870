// Flat normals for primitives that come without NORMAL.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "application/import/import_vertex.hpp"

namespace velmora::application {

// The unit normal of the triangle (a, b, c), counter-clockwise seen from the
// side it names, as glTF winds front faces. A triangle of no area (coincident
// or collinear corners) has no normal of its own and gets +z, so that nothing
// downstream meets a NaN.
glm::vec3 flat_normal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

// glTF asks for flat normals where a primitive has none, and for its tangents
// to be ignored: every triangle gets three vertices of its own carrying its
// normal and no tangent, and the indices become 0 to 3 x triangles - 1.
// `indices` is a triangle list naming `vertices`.
void split_flat_normals(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices);

}  // namespace velmora::application
