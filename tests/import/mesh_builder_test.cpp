/*
 * Checks the path from raw vertices and indices to packed vertices, meshlets and repository
 * offsets. grid() makes the input, import() runs the builder steps in their required order, and
 * the tests compare what ends up in the repository. The main check is a round trip:
 * decode_meshlets() follows the meshlet tables back to global vertex indices, and
 * index_triangles() reads the plain index buffer, so both must list the same triangles. The
 * packing test and the far-coordinates test call the builders directly, without import().
 */
#include "application/import/mesh_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "application/import/meshlet_builder.hpp"
#include "foundation/repository.hpp"

namespace velmora {
namespace {

using application::MeshBuilder;
using application::MeshletBuilder;
using application::Vertex;
using foundation::MeshSurface;
using foundation::Repository;

// A grid of w x h quads in the z = 0 plane, offset by `origin`, two triangles each.
void grid(std::size_t w, std::size_t h, std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
          glm::vec3 origin = glm::vec3(0.0f)) {
  // Both bounds are inclusive: w x h quads need (w + 1) x (h + 1) vertices, stored row by row with
  // x running fastest. The index loop below relies on that layout.
  for (std::size_t y = 0; y <= h; ++y) {
    for (std::size_t x = 0; x <= w; ++x) {
      Vertex v;
      v.position = origin + glm::vec3(static_cast<float>(x), static_cast<float>(y), 0.0f);
      v.normal = glm::vec3(0, 0, 1);
      v.uv = glm::vec2(static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h));
      vertices.push_back(v);
    }
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // A row holds w + 1 vertices. With w = 30, the quad at x = 2, y = 1 gets a = 33, b = 34, c =
      // 64 and d = 65.
      const auto a = static_cast<std::uint32_t>(y * (w + 1) + x);
      const auto b = a + 1;
      const auto c = a + static_cast<std::uint32_t>(w + 1);
      const auto d = c + 1;
      // Both triangles run counter-clockwise seen from +z, in agreement with the normal given to
      // the vertices.
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
  }
}

// The import's sequence for one primitive: optimise, pack, meshlets, rebase, append.
MeshSurface import(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices, Repository& repository) {
  // This comes first because it may drop and renumber vertices, changing both vectors in place.
  // Packing or building meshlets earlier would use numbers that no longer fit.
  MeshBuilder::optimize_mesh(vertices, indices);
  auto [positions, attributes] = MeshBuilder::pack_vertices(vertices);
  // The indices are still local to the primitive here, as the meshlet tables hold surface-local
  // vertices. The draw index and the two offsets are the current sizes of the repository's arrays,
  // where this surface's data will start.
  auto meshlets =
      MeshletBuilder::build_meshlets(positions, indices, static_cast<std::uint32_t>(repository.surface_draws.size()),
                                     static_cast<std::uint32_t>(repository.meshlet_vertex_indices.size()),
                                     static_cast<std::uint32_t>(repository.meshlet_triangle_indices.size()));
  // Read before append_surface() adds this surface's positions; afterwards the size would point
  // past them.
  const auto base = static_cast<std::uint32_t>(repository.vertex_positions.size());
  for (auto& index : indices) index += base;
  return MeshBuilder::append_surface(positions, attributes, indices, meshlets, repository);
}

using Triangle = std::array<std::uint32_t, 3>;

// Every meshlet's triangles as global vertex indices, sorted.
std::vector<Triangle> decode_meshlets(const Repository& r, const MeshSurface& s) {
  // The checks inside are EXPECT rather than ASSERT, since a fatal assertion can't be used in a
  // function that returns a value.
  std::vector<Triangle> triangles;
  for (std::uint32_t m = s.meshlet_offset; m < s.meshlet_offset + s.meshlet_count; ++m) {
    const auto& meshlet = r.meshlets[m];
    EXPECT_EQ(meshlet.triangle_offset % 4, 0u);
    EXPECT_LE(meshlet.vertex_count, 64);
    EXPECT_LE(meshlet.triangle_count, 64);
    for (std::uint32_t t = 0; t < meshlet.triangle_count; ++t) {
      Triangle triangle;
      for (std::uint32_t k = 0; k < 3; ++k) {
        // Two lookups lead to a vertex: the byte picks an entry of the meshlet's own vertex list,
        // and that entry is a vertex of the surface. Adding the surface's vertex_offset then makes
        // it global.
        const std::uint8_t local = r.meshlet_triangle_indices[meshlet.triangle_offset + t * 3 + k];
        EXPECT_LT(local, meshlet.vertex_count);
        const std::uint32_t vertex = r.meshlet_vertex_indices[meshlet.vertex_offset + local];
        EXPECT_LT(vertex, s.vertex_count);  // local to the surface
        triangle[k] = s.vertex_offset + vertex;
      }
      triangles.push_back(triangle);
    }
  }
  // Only the list is sorted, so meshlet order doesn't matter. The three corners keep their order,
  // and a triangle with flipped winding would not compare equal.
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

// The same list taken from the index buffer. import() has already rebased these indices, so no
// vertex_offset is added here.
std::vector<Triangle> index_triangles(const Repository& r, const MeshSurface& s) {
  std::vector<Triangle> triangles;
  for (std::uint32_t i = 0; i < s.index_count; i += 3) {
    const std::uint32_t* t = &r.indices[s.first_index + i];
    triangles.push_back({t[0], t[1], t[2]});
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

TEST(MeshBuilderTest, MeshletsDecodeToExactlyTheOptimisedTriangles) {
  Repository repository;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  grid(30, 20, vertices, indices);
  const MeshSurface surface = import(vertices, indices, repository);
  // 600 quads give 1200 triangles and 3600 indices. All 651 grid positions differ, so no vertex
  // merges, and with at most 64 vertices to a meshlet one can't hold them all.
  EXPECT_EQ(surface.index_count, 30u * 20u * 6u);
  EXPECT_EQ(surface.vertex_count, 31u * 21u);
  EXPECT_GT(surface.meshlet_count, 1u);
  EXPECT_EQ(decode_meshlets(repository, surface), index_triangles(repository, surface));
}

TEST(MeshBuilderTest, SixtyFourTrianglesOverFewVerticesMakeOneMeshlet) {
  Repository repository;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  grid(8, 4, vertices, indices);  // 64 triangles over 45 vertices
  const MeshSurface surface = import(vertices, indices, repository);
  ASSERT_EQ(surface.meshlet_count, 1u);
  EXPECT_EQ(repository.meshlets[0].triangle_count, 64);
  EXPECT_EQ(repository.meshlets[0].vertex_count, 45);
  // 64 triangles of three one-byte corners make 192 bytes, already a multiple of 4, so the exact
  // size holds with no padding to account for.
  EXPECT_EQ(repository.meshlet_triangle_indices.size(), 192u);
  EXPECT_EQ(repository.meshlet_vertex_indices.size(), 45u);
}

TEST(MeshBuilderTest, PackedVertexBytesMatchTheTable) {
  struct Case {
    glm::vec3 normal;
    glm::vec4 tangent;
    glm::vec2 uv;
    std::array<std::uint8_t, 16> bytes;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1}, {1, 0, 0, 1}, {0, 0}, {127, 127, 255, 0, 255, 127, 127, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A tangent of no length (a primitive without TANGENT) packs as none, all zero bytes.
      {{0, 0, 0}, {0, 0, 0, -1}, {1, 0.5f}, {127, 127, 127, 0, 0, 0, 0, 0, 0x00, 0x3C, 0x00, 0x38, 0, 0, 0, 0}},
      {{-1, 0.5f, 0}, {0, 0, 0, 0}, {-2, 0.25f}, {0, 191, 127, 0, 0, 0, 0, 0, 0x00, 0xC0, 0x00, 0x34, 0, 0, 0, 0}},
      {{0, 0, 1}, {NAN, 0, 0, 1}, {0, 0}, {127, 127, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The nearest a unit tangent comes to none still packs as a tangent.
      {{0, 0, 1}, {-1, 0, 0, -1}, {0, 0}, {127, 127, 255, 0, 0, 127, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Out-of-range components clamp instead of wrapping.
      {{1.5f, -3, 1}, {2, -2, 0, 1}, {0, 0}, {255, 0, 255, 0, 255, 0, 127, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Vertex v;
    v.position = glm::vec3(1, 2, 3);
    v.normal = c.normal;
    v.tangent = c.tangent;
    v.uv = c.uv;
    const auto [positions, attributes] = MeshBuilder::pack_vertices({v});
    std::array<std::uint8_t, 16> bytes;
    // Copying the raw bytes makes the order and width of the packed fields part of the check, not
    // just their values.
    std::memcpy(bytes.data(), &attributes[0], 16);
    EXPECT_EQ(bytes, c.bytes) << c.normal.x << " " << c.uv.x;
    EXPECT_EQ(positions[0].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(positions[0].zero, 0u);
  }
}

TEST(MeshBuilderTest, ByteEqualVerticesMergeAndBoundsIgnoreTheRemovedOnes) {
  // Two triangles written with six vertices, two pairs of them equal, far from the origin.
  std::vector<Vertex> vertices(6);
  // Corners 0 and 3 are equal, and so are 2 and 4, which leaves four distinct vertices of the six.
  const glm::vec3 corners[6] = {{10, 0, 5}, {12, 0, 5}, {12, 2, 5}, {10, 0, 5}, {12, 2, 5}, {10, 2, 5}};
  for (int i = 0; i < 6; ++i) vertices[static_cast<std::size_t>(i)].position = corners[i];
  Repository repository;
  const MeshSurface surface = import(vertices, {0, 1, 2, 3, 4, 5}, repository);
  EXPECT_EQ(surface.vertex_count, 4u);
  EXPECT_EQ(repository.vertex_positions.size(), 4u);
  // No corner lies at the origin, so a zeroed or leftover slot counted into the bounds would pull
  // the minimum away from (10, 0, 5).
  EXPECT_EQ(surface.aabb.min, glm::vec3(10, 0, 5));
  EXPECT_EQ(surface.aabb.max, glm::vec3(12, 2, 5));
  EXPECT_EQ(surface.sphere.center, glm::vec3(11, 1, 5));
  // The box is 2 by 2 and flat in z, so its corners lie sqrt(1 + 1) from the centre.
  EXPECT_FLOAT_EQ(surface.sphere.radius, std::sqrt(2.0f));
  // The two shared corners are each used by both triangles.
  std::vector<std::uint32_t> uses(4, 0);
  // at() throws on an index beyond the four remaining vertices. The counts are sorted afterwards
  // because the optimiser may number the vertices in another order.
  for (std::uint32_t i : repository.indices) ++uses.at(i);
  std::sort(uses.begin(), uses.end());
  EXPECT_EQ(uses, (std::vector<std::uint32_t>{1, 1, 2, 2}));
  // A vertex that differs in any attribute stays on its own.
  vertices[3].uv = glm::vec2(0.5f, 0);
  Repository other;
  // import() takes its vectors by value, so the six original vertices are still here. Vertex 3 no
  // longer equals vertex 0 while 2 and 4 still match, giving 6 - 1 = 5.
  EXPECT_EQ(import(vertices, {0, 1, 2, 3, 4, 5}, other).vertex_count, 5u);
}

TEST(MeshBuilderTest, ASecondImportChainsEveryOffset) {
  Repository repository;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  grid(12, 12, vertices, indices);
  const MeshSurface first = import(vertices, indices, repository);
  // Sizes taken between the two imports are the offsets the second one must start at. For this
  // grid that means 169 vertices and 864 indices.
  const auto vertices_before = repository.vertex_positions.size();
  const auto indices_before = repository.indices.size();
  const auto meshlets_before = repository.meshlets.size();
  const auto meshlet_vertices_before = repository.meshlet_vertex_indices.size();
  const auto triangles_before = repository.meshlet_triangle_indices.size();
  const MeshSurface second = import(vertices, indices, repository);

  EXPECT_EQ(first.vertex_offset, 0u);
  EXPECT_EQ(first.draw_index, 0u);
  EXPECT_EQ(second.vertex_offset, vertices_before);
  EXPECT_EQ(second.first_index, indices_before);
  EXPECT_EQ(second.meshlet_offset, meshlets_before);
  EXPECT_EQ(second.draw_index, 1u);
  EXPECT_EQ(repository.surface_draws.size(), 2u);
  EXPECT_EQ(second.material, 0u);
  EXPECT_EQ(second.blas_index, UINT64_MAX);
  const auto& meshlet = repository.meshlets[second.meshlet_offset];
  EXPECT_EQ(meshlet.vertex_offset, meshlet_vertices_before);
  // decode_meshlets() also wants this offset to be a multiple of 4, so the first import has to
  // leave the triangle array at such a size.
  EXPECT_EQ(meshlet.triangle_offset, triangles_before);
  EXPECT_EQ(meshlet.draw_index, 1u);
  for (std::uint32_t i = 0; i < second.index_count; ++i) {
    // Each index must fall in the second surface's own range, here 169 up to but not including
    // 338. A missing rebase would point into the first surface, and a double one past the end.
    EXPECT_GE(repository.indices[second.first_index + i], second.vertex_offset);
    EXPECT_LT(repository.indices[second.first_index + i], second.vertex_offset + second.vertex_count);
  }
  EXPECT_EQ(decode_meshlets(repository, second), index_triangles(repository, second));
}

// The same tilted grid near the origin and scaled far out: the far copies make
// the same meshlets with the same cones, their spheres scaled exactly, instead
// of losing every triangle or aborting in the optimiser.
TEST(MeshBuilderTest, FarOutCoordinatesMakeTheSameMeshletsScaled) {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  grid(30, 20, vertices, indices);
  std::vector<foundation::GpuVertexPosition> near;
  // A row has 31 vertices, so i % 31 is the column, and columns 0, 4, 8 and so on up to 28 are
  // raised by 0.5. The 0.1 * p.y term tilts the whole sheet.
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const glm::vec3 p = vertices[i].position;
    // A fold every few columns, so the cones differ from meshlet to meshlet.
    near.push_back({glm::vec3(p.x, p.y, static_cast<float>((i % 31) % 4 == 0) * 0.5f + 0.1f * p.y)});
  }
  const application::MeshletData reference = MeshletBuilder::build_meshlets(near, indices, 0, 0, 0);
  ASSERT_GT(reference.meshlets.size(), 1u);
  // The largest coordinate, 30 * 2^120, is just under 2^125 and still fits a float, whose limit is
  // near 2^128. Squares of such coordinates fit at 2^30 but overflow from 2^70 on.
  for (const int exponent : {30, 70, 100, 120}) {
    std::vector<foundation::GpuVertexPosition> far = near;
    // ldexp by a whole exponent changes only the float's exponent, so nothing is rounded. That is
    // why the results below can be compared exactly instead of within a tolerance.
    for (auto& p : far) p.position = glm::vec3(std::ldexp(p.position.x, exponent), std::ldexp(p.position.y, exponent),
                                               std::ldexp(p.position.z, exponent));
    const application::MeshletData scaled = MeshletBuilder::build_meshlets(far, indices, 0, 0, 0);
    // Fatal, because the loop below indexes both meshlet lists with the same m.
    ASSERT_EQ(scaled.meshlets.size(), reference.meshlets.size()) << "2^" << exponent;
    EXPECT_EQ(scaled.vertex_indices, reference.vertex_indices) << "2^" << exponent;
    EXPECT_EQ(scaled.triangles, reference.triangles) << "2^" << exponent;
    for (std::size_t m = 0; m < scaled.meshlets.size(); ++m) {
      const auto& a = scaled.meshlets[m];
      const auto& b = reference.meshlets[m];
      // Lengths and positions grow with the scale, while the cone's axis and cutoff describe
      // directions only and must stay the same to the bit.
      EXPECT_EQ(a.radius, std::ldexp(b.radius, exponent)) << "2^" << exponent << " meshlet " << m;
      EXPECT_EQ(a.center.x, std::ldexp(b.center.x, exponent)) << "2^" << exponent << " meshlet " << m;
      EXPECT_EQ(a.cone_cutoff, b.cone_cutoff) << "2^" << exponent << " meshlet " << m;
      EXPECT_EQ(a.cone_axis[0], b.cone_axis[0]) << "2^" << exponent << " meshlet " << m;
    }
  }
}

}  // namespace
}  // namespace velmora
