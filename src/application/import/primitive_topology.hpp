// How a glTF primitive's vertex sequence forms triangles.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::application {

enum class PrimitiveTopology { TriangleList, TriangleStrip, TriangleFan, NotTriangles };

// The topology of a glTF primitive mode: 4 (and an unset mode, -1, glTF's
// default) a list, 5 a strip, 6 a fan; points (0), lines (1 to 3) and unknown
// modes make no triangles.
PrimitiveTopology primitive_topology(int gltf_mode);

// The triangle list that a primitive's vertex sequence (its indices, or 0 to
// count - 1 without them) describes, by glTF's definitions: strip triangle i is
// (i, i + 1, i + 2) for even i and (i, i + 2, i + 1) for odd i, so every
// triangle keeps the first one's winding; fan triangle i is (i + 1, i + 2, 0).
// A list keeps its whole triangles; a tail of one or two entries is dropped.
// Points and lines give no triangles.
std::vector<std::uint32_t> triangle_list(PrimitiveTopology topology, std::vector<std::uint32_t> sequence);

}  // namespace velmora::application
