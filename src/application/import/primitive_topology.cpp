// Strips and fans unrolled into triangle lists.
#include "application/import/primitive_topology.hpp"

namespace velmora::application {

// Reads a glTF mode as a topology and rewrites a vertex sequence of that topology as separate
// triangles. The entries are copied as they stand, so repeated ones still yield triangles,
// degenerate as those may be.
PrimitiveTopology primitive_topology(int gltf_mode) {
  switch (gltf_mode) {
    case -1:
    case 4: return PrimitiveTopology::TriangleList;
    case 5: return PrimitiveTopology::TriangleStrip;
    case 6: return PrimitiveTopology::TriangleFan;
    default: return PrimitiveTopology::NotTriangles;
  }
}

std::vector<std::uint32_t> triangle_list(PrimitiveTopology topology, std::vector<std::uint32_t> sequence) {
  const std::size_t n = sequence.size();
  std::vector<std::uint32_t> list;
  switch (topology) {
    case PrimitiveTopology::TriangleList: sequence.resize(n / 3 * 3); return sequence;
    case PrimitiveTopology::TriangleStrip:
      // Also keeps the unsigned n - 2 below from wrapping round to a huge reservation when n is 0
      // or 1.
      if (n < 3) return list;
      list.reserve(3 * (n - 2));
      for (std::size_t i = 0; i + 2 < n; ++i) {
        // Swaps the last two corners of every second triangle: five entries give (0, 1, 2), (1, 3,
        // 2), (2, 3, 4).
        const std::size_t odd = i % 2;
        list.insert(list.end(), {sequence[i], sequence[i + 1 + odd], sequence[i + 2 - odd]});
      }
      return list;
    case PrimitiveTopology::TriangleFan:
      if (n < 3) return list;
      list.reserve(3 * (n - 2));
      for (std::size_t i = 0; i + 2 < n; ++i) list.insert(list.end(), {sequence[i + 1], sequence[i + 2], sequence[0]});
      return list;
    case PrimitiveTopology::NotTriangles: break;
  }
  return list;
}

}  // namespace velmora::application
