// Splitting an optimised index list into meshlets.
#include "application/import/meshlet_builder.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::application {

using foundation::GpuVertexPosition;
using foundation::Meshlet;

namespace {

// The optimiser squares and multiplies coordinates in single precision: far
// beyond this its cross products overflow, and it then drops every triangle or
// asserts on NaN normals.
constexpr float kLargestOptimisedCoordinate = 16777216.0f;  // 2^24

// The power of two that brings every coordinate within the optimiser's range; 0 for most surfaces.
int range_exponent(const std::vector<GpuVertexPosition>& positions) {
  float largest = 0.0f;
  for (const GpuVertexPosition& p : positions) {
    largest = std::max({largest, std::abs(p.position.x), std::abs(p.position.y), std::abs(p.position.z)});
  }
  // Up to and including 2^24 the positions are used as they are, without a copy.
  if (!(largest > kLargestOptimisedCoordinate)) return 0;
  int exponent = 0;
  // frexp gives a fraction in [0.5, 1), so dividing by 2^exponent brings the largest coordinate
  // below 2^24. For 3 * 2^24 the ratio 3 is 0.75 * 2^2, so the exponent is 2 and the coordinate
  // becomes 0.75 * 2^24.
  std::frexp(largest / kLargestOptimisedCoordinate, &exponent);
  return exponent;
}

}  // namespace

MeshletData MeshletBuilder::build_meshlets(const std::vector<GpuVertexPosition>& positions,
                                           const std::vector<std::uint32_t>& indices, std::uint32_t draw_index,
                                           std::uint32_t vertex_base, std::uint32_t triangle_base) {
  // Scaling by a power of two is exact, leaves the cones as they are, and
  // scales the spheres back exactly.
  const int exponent = range_exponent(positions);
  std::vector<GpuVertexPosition> scaled;
  if (exponent != 0) {
    scaled = positions;
    for (GpuVertexPosition& p : scaled) {
      for (int c = 0; c < 3; ++c) p.position[c] = std::ldexp(p.position[c], -exponent);
    }
  }
  // Binds to one of the two arrays without copying. The split and the bounds must use the same
  // one, or the spheres would not match the scale undone below.
  const std::vector<GpuVertexPosition>& optimised = exponent != 0 ? scaled : positions;
  MeshletDescriptions descriptions = build_meshlet_data(indices, optimised);
  MeshletData data;
  // Has to run before the moves below, since it reads the vertex and triangle arrays they empty.
  data.meshlets = meshlet_bounds(descriptions, optimised, vertex_base, triangle_base, draw_index);
  for (Meshlet& meshlet : data.meshlets) {
    // With exponent 0 this leaves the values unchanged, so no separate case is needed.
    for (int c = 0; c < 3; ++c) meshlet.center[c] = std::ldexp(meshlet.center[c], exponent);
    meshlet.radius = std::ldexp(meshlet.radius, exponent);
  }
  data.vertex_indices = std::move(descriptions.vertices);
  data.triangles = std::move(descriptions.triangles);
  return data;
}

// Only the records change: vertex indices stay local to the surface and triangle bytes local to
// their meshlet. Offsets are added to, so a second call would shift them twice; a vertex offset of
// 64 with base 1000 becomes 1064.
void MeshletBuilder::rebase(MeshletData& data, std::uint32_t draw_index, std::uint32_t vertex_base,
                            std::uint32_t triangle_base) {
  for (Meshlet& meshlet : data.meshlets) {
    meshlet.vertex_offset += vertex_base;
    meshlet.triangle_offset += triangle_base;
    meshlet.draw_index = draw_index;
  }
}

MeshletDescriptions MeshletBuilder::build_meshlet_data(const std::vector<std::uint32_t>& indices,
                                                       const std::vector<GpuVertexPosition>& positions) {
  MeshletDescriptions d;
  if (indices.size() < 3 || positions.empty()) return d;  // no triangle, no meshlet
  // The number of meshlets is known only after the split, so the arrays are first sized for the
  // worst case, each meshlet taking up to 64 vertices and 192 triangle bytes.
  const std::size_t bound = meshopt_buildMeshletsBound(indices.size(), kMaxVertices, kMaxTriangles);
  d.meshlets.resize(bound);
  d.vertices.resize(bound * kMaxVertices);
  d.triangles.resize(bound * kMaxTriangles * 3);
  // The cone weight of 0.5 trades some compactness for triangles that face alike, which makes cone
  // culling more effective.
  const std::size_t count = meshopt_buildMeshlets(
      d.meshlets.data(), d.vertices.data(), d.triangles.data(), indices.data(), indices.size(),
      &positions[0].position.x, positions.size(), sizeof(GpuVertexPosition), kMaxVertices, kMaxTriangles, kConeWeight);
  d.meshlets.resize(count);
  if (count == 0) {
    d.vertices.clear();
    d.triangles.clear();
    return d;
  }
  // Trim to the last meshlet's end; its triangle block is padded to 4 bytes.
  const meshopt_Meshlet& last = d.meshlets.back();
  d.vertices.resize(last.vertex_offset + last.vertex_count);
  // Rounds up to a multiple of 4: 5 triangles take 15 bytes, and (15 + 3) & ~3 gives 16. Keeping
  // the padding lets the next surface's block start on a multiple of 4 as well.
  d.triangles.resize(last.triangle_offset + ((last.triangle_count * 3 + 3) & ~3u));
  return d;
}

std::vector<Meshlet> MeshletBuilder::meshlet_bounds(const MeshletDescriptions& d,
                                                    const std::vector<GpuVertexPosition>& positions,
                                                    std::uint32_t vertex_base, std::uint32_t triangle_base,
                                                    std::uint32_t draw_index) {
  std::vector<Meshlet> records;
  records.reserve(d.meshlets.size());
  for (const meshopt_Meshlet& m : d.meshlets) {
    // Uses the meshlet's own offsets, as `d` holds this surface alone; the bases count only in the
    // record.
    const meshopt_Bounds bounds =
        meshopt_computeMeshletBounds(&d.vertices[m.vertex_offset], &d.triangles[m.triangle_offset], m.triangle_count,
                                     &positions[0].position.x, positions.size(), sizeof(GpuVertexPosition));
    Meshlet record;
    record.center = glm::vec3(bounds.center[0], bounds.center[1], bounds.center[2]);
    record.radius = bounds.radius;
    // Axis and cutoff are taken in their 8-bit forms together, because the 8-bit cutoff already
    // allows for the rounding of the 8-bit axis.
    for (int c = 0; c < 3; ++c) record.cone_axis[c] = bounds.cone_axis_s8[c];
    record.cone_cutoff = bounds.cone_cutoff_s8;
    record.vertex_offset = vertex_base + m.vertex_offset;
    record.triangle_offset = triangle_base + m.triangle_offset;
    record.draw_index = draw_index;
    // Both counts are at most 64, so they fit in a byte.
    record.vertex_count = static_cast<std::uint8_t>(m.vertex_count);
    record.triangle_count = static_cast<std::uint8_t>(m.triangle_count);
    records.push_back(record);
  }
  return records;
}

}  // namespace velmora::application
