// One primitive's optimisation, packing and meshlets.
#include "application/import/mesh_builder.hpp"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "foundation/repository.hpp"

namespace velmora::application {

using foundation::GpuVertexData;
using foundation::GpuVertexPosition;
using foundation::MeshSurface;

std::uint8_t pack_signed_unit(float value) {
  // The negated test also catches NaN, since a comparison with NaN is false; a plain `value <
  // -1.0f` would let it through to the integer cast, where its result is undefined.
  if (!(value >= -1.0f)) value = -1.0f;
  if (value > 1.0f) value = 1.0f;
  // The cast drops the fraction rather than rounding: 0.5 gives 1.5 * 127.5 = 191.25, stored as
  // 191.
  return static_cast<std::uint8_t>(static_cast<std::int32_t>((value + 1.0f) * 127.5f));
}

namespace {

// A primitive without TANGENT leaves the import's zero tangent; one of no
// length or not finite gives no frame either.
bool has_tangent(const Vertex& v) {
  const glm::vec3 t(v.tangent);
  // The squared length can underflow, so a tangent of about 1e-30 counts as none, just like an
  // exact zero.
  return std::isfinite(v.tangent.x) && std::isfinite(v.tangent.y) && std::isfinite(v.tangent.z) &&
         std::isfinite(v.tangent.w) && glm::dot(t, t) > 0.0f;
}

}  // namespace

// Works on fresh arrays and replaces the caller's two only at the end, so both change together.
void MeshBuilder::optimize_mesh(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices) {
  const std::size_t index_count = indices.size();
  std::vector<unsigned int> remap(vertices.size());
  // The comparison covers all 48 bytes, so vertices that differ only in uv or tangent stay apart
  // and seams survive. Vertices that no index names get no slot and are not counted in `unique`.
  const std::size_t unique = meshopt_generateVertexRemap(remap.data(), indices.data(), index_count, vertices.data(),
                                                         vertices.size(), sizeof(Vertex));
  std::vector<std::uint32_t> new_indices(index_count);
  meshopt_remapIndexBuffer(new_indices.data(), indices.data(), index_count, remap.data());
  // Only the unique vertices are kept: a zero-filled tail would pull every bound
  // and meshlet towards the origin.
  if (unique == 0) {
    // Nothing is indexed here, and returning now also keeps `new_vertices[0]` below from being
    // taken on an empty array.
    vertices.clear();
    indices.clear();
    return;
  }
  std::vector<Vertex> new_vertices(unique);
  // Walks the old array, hence the old vertex count, and writes each kept vertex to its slot in
  // the new one.
  meshopt_remapVertexBuffer(new_vertices.data(), vertices.data(), vertices.size(), sizeof(Vertex), remap.data());

  // The three passes depend on this order: the overdraw pass expects indices already ordered for
  // the vertex cache, and the fetch pass must see the final triangle order.
  meshopt_optimizeVertexCache(new_indices.data(), new_indices.data(), index_count, unique);
  // The threshold lets the vertex cache ratio get at most about 5% worse in exchange for less
  // overdraw.
  meshopt_optimizeOverdraw(new_indices.data(), new_indices.data(), index_count, &new_vertices[0].position.x, unique,
                           sizeof(Vertex), 1.05f);
  // Moves the vertices and rewrites the indices to match. Every vertex left is in use, so the
  // count stays `unique`.
  meshopt_optimizeVertexFetch(new_vertices.data(), new_indices.data(), index_count, new_vertices.data(), unique,
                              sizeof(Vertex));
  vertices = std::move(new_vertices);
  indices = std::move(new_indices);
}

// Entry k of both arrays comes from vertex k, so one index reads both streams.
std::pair<std::vector<GpuVertexPosition>, std::vector<GpuVertexData>> MeshBuilder::pack_vertices(
    const std::vector<Vertex>& vertices) {
  std::vector<GpuVertexPosition> positions(vertices.size());
  std::vector<GpuVertexData> attributes(vertices.size());
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    const Vertex& v = vertices[k];
    positions[k].position = v.position;
    GpuVertexData& data = attributes[k];
    for (int c = 0; c < 3; ++c) data.normal[c] = pack_signed_unit(v.normal[c]);
    if (has_tangent(v)) {
      for (int c = 0; c < 4; ++c) data.tangent[c] = pack_signed_unit(v.tangent[c]);
    } else {
      // Packing a zero tangent would give 127 in every component, which is not the marker, so the
      // marker's bytes are copied in instead.
      std::memcpy(data.tangent, &foundation::kNoTangent, sizeof(data.tangent));
    }
    // Half floats keep uv outside [0, 1] for tiling, but more coarsely as it grows: steps are
    // 1/1024 between 1 and 2, and 1/64 between 16 and 32.
    data.uv[0] = meshopt_quantizeHalf(v.uv.x);
    data.uv[1] = meshopt_quantizeHalf(v.uv.y);
  }
  return {std::move(positions), std::move(attributes)};
}

// Takes two passes, because the radius needs the finished mean. The sphere holds every point but
// need not be the smallest: x values 0, 0 and 3 give centre 1 and radius 2, where 1.5 would do.
std::pair<foundation::BoundingSphere, foundation::AABB> MeshBuilder::surface_bounds(
    const std::vector<GpuVertexPosition>& positions) {
  foundation::BoundingSphere sphere;
  foundation::AABB aabb;
  glm::vec3 sum(0.0f);
  for (const auto& p : positions) sum += p.position;
  // Without the empty case this would divide zero by zero. An empty list gives a zero sphere and
  // leaves the box at its defaults.
  const glm::vec3 center = positions.empty() ? glm::vec3(0.0f) : sum / static_cast<float>(positions.size());
  float radius = 0.0f;
  for (const auto& p : positions) {
    radius = std::max(radius, glm::length(p.position - center));
    aabb.min = glm::min(aabb.min, p.position);
    aabb.max = glm::max(aabb.max, p.position);
  }
  sphere.center = center;
  sphere.radius = radius;
  return {sphere, aabb};
}

PreparedSurface MeshBuilder::prepare_surface(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices) {
  // Must come first, as packing and meshlets both rely on the final vertex order and indices.
  optimize_mesh(vertices, indices);
  PreparedSurface surface;
  std::tie(surface.positions, surface.attributes) = pack_vertices(vertices);
  vertices = {};  // the import form is no longer needed
  // Zero bases keep the offsets local, so append_prepared can shift them once the store's lengths
  // are known.
  surface.meshlets = MeshletBuilder::build_meshlets(surface.positions, indices, /*draw_index=*/0, /*vertex_base=*/0,
                                                    /*triangle_base=*/0);
  std::tie(surface.sphere, surface.aabb) = surface_bounds(surface.positions);
  surface.indices = std::move(indices);
  return surface;
}

// Changes `prepared` in place, so it can be appended only once: a second call would add the
// offsets again. The store's lengths are read before append_arrays grows them.
MeshSurface MeshBuilder::append_prepared(PreparedSurface& prepared, foundation::Repository& repository) {
  MeshletBuilder::rebase(prepared.meshlets, static_cast<std::uint32_t>(repository.surface_draws.size()),
                         static_cast<std::uint32_t>(repository.meshlet_vertex_indices.size()),
                         static_cast<std::uint32_t>(repository.meshlet_triangle_indices.size()));
  const auto vertex_offset = static_cast<std::uint32_t>(repository.vertex_positions.size());
  // With 100 positions already in the store, local index 2 becomes 102.
  for (std::uint32_t& index : prepared.indices) index += vertex_offset;
  MeshSurface surface =
      append_arrays(prepared.positions, prepared.attributes, prepared.indices, prepared.meshlets, repository);
  surface.sphere = prepared.sphere;
  surface.aabb = prepared.aabb;
  return surface;
}

MeshSurface MeshBuilder::append_surface(std::vector<GpuVertexPosition>& positions,
                                        std::vector<GpuVertexData>& attributes, std::vector<std::uint32_t>& indices,
                                        MeshletData& meshlets, foundation::Repository& repository) {
  // Nothing is shifted here: the meshlets must already have been built with the store's current
  // lengths as bases and its next draw index.
  MeshSurface surface = append_arrays(positions, attributes, indices, meshlets, repository);
  std::tie(surface.sphere, surface.aabb) = surface_bounds(positions);
  return surface;
}

MeshSurface MeshBuilder::append_arrays(const std::vector<GpuVertexPosition>& positions,
                                       const std::vector<GpuVertexData>& attributes,
                                       const std::vector<std::uint32_t>& indices, const MeshletData& meshlets,
                                       foundation::Repository& repository) {
  MeshSurface surface;
  // Offsets are the lengths before each insert; read afterwards, they would point past this
  // surface's data.
  surface.meshlet_offset = static_cast<std::uint32_t>(repository.meshlets.size());
  surface.draw_index = repository.surface_draws.size();
  repository.meshlets.insert(repository.meshlets.end(), meshlets.meshlets.begin(), meshlets.meshlets.end());
  repository.meshlet_vertex_indices.insert(repository.meshlet_vertex_indices.end(), meshlets.vertex_indices.begin(),
                                           meshlets.vertex_indices.end());
  repository.meshlet_triangle_indices.insert(repository.meshlet_triangle_indices.end(), meshlets.triangles.begin(),
                                             meshlets.triangles.end());
  // One draw per surface keeps the length of `surface_draws` equal to the next surface's draw
  // index.
  repository.surface_draws.emplace_back();

  surface.meshlet_count = static_cast<std::uint32_t>(meshlets.meshlets.size());
  surface.vertex_count = static_cast<std::uint32_t>(positions.size());
  surface.index_count = static_cast<std::uint32_t>(indices.size());
  surface.first_index = static_cast<std::uint32_t>(repository.indices.size());
  surface.vertex_offset = static_cast<std::uint32_t>(repository.vertex_positions.size());
  surface.material = 0;
  // The largest 64-bit value serves as a placeholder that no real array position reaches.
  surface.blas_index = std::numeric_limits<std::uint64_t>::max();

  repository.vertex_positions.insert(repository.vertex_positions.end(), positions.begin(), positions.end());
  // `vertex_offset` comes from the positions alone but serves the attributes too, so both arrays
  // must have the same length here and in the store.
  repository.vertex_data.insert(repository.vertex_data.end(), attributes.begin(), attributes.end());
  repository.indices.insert(repository.indices.end(), indices.begin(), indices.end());
  return surface;
}

}  // namespace velmora::application
