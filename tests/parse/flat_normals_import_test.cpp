// glTF: a primitive without NORMAL is shaded with flat normals, each
// triangle's the unit cross product of its edges taken counter-clockwise, the
// front-face winding. The references come from the file's triangles alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/geometric.hpp>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "application/import/flat_normals.hpp"
#include "foundation/gpu_records.hpp"
#include "parse/asset_loader_fixture.hpp"

namespace velmora {
namespace {

using Corners = std::array<glm::vec3, 3>;

// The centre of the packed 8-bit step, so that the decode adds at most half a step.
glm::vec3 unpacked(const std::uint8_t* bytes) {
  return glm::vec3(bytes[0], bytes[1], bytes[2]) * (1.0f / 127.5f) + (0.5f / 127.5f - 1.0f);
}

struct StoredTriangle {
  Corners position;
  Corners normal;
  std::array<const foundation::GpuVertexData*, 3> data;
};

std::vector<StoredTriangle> stored_triangles(const Repository& r) {
  std::vector<StoredTriangle> triangles;
  for (std::size_t i = 0; i + 2 < r.indices.size(); i += 3) {
    StoredTriangle& t = triangles.emplace_back();
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t v = r.indices[i + static_cast<std::size_t>(k)];
      t.position[k] = r.vertex_positions.at(v).position;
      t.data[k] = &r.vertex_data.at(v);
      t.normal[k] = unpacked(t.data[k]->normal);
    }
  }
  return triangles;
}

// Whether `stored` is `file` with its corners turned, the winding kept.
bool same_winding(const Corners& stored, const Corners& file) {
  for (int turn = 0; turn < 3; ++turn) {
    if (stored[0] == file[turn] && stored[1] == file[(turn + 1) % 3] && stored[2] == file[(turn + 2) % 3]) return true;
  }
  return false;
}

bool finite_unit(const glm::vec3& n, float tolerance) {
  return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && std::abs(glm::length(n) - 1.0f) <= tolerance;
}

// Every triangle of the file, in its own winding, is in the store, and each
// of its three corners carries its geometric normal; none has a NaN or a
// vertex shared with a triangle of another normal. Gives how many it checked.
int expect_flat_normals(const Repository& r, const std::vector<Corners>& file_triangles, const std::string& what) {
  const std::vector<StoredTriangle> stored = stored_triangles(r);
  EXPECT_EQ(stored.size(), file_triangles.size()) << what;
  int checked = 0;
  for (const Corners& file : file_triangles) {
    const glm::vec3 cross = glm::cross(file[1] - file[0], file[2] - file[0]);
    if (glm::length(cross) == 0.0f) continue;  // no geometric normal: see the degenerate cases
    const glm::vec3 geometric = glm::normalize(cross);
    const auto match = std::find_if(stored.begin(), stored.end(),
                                    [&](const StoredTriangle& t) { return same_winding(t.position, file); });
    if (match == stored.end()) {
      ADD_FAILURE() << what << ": a triangle of the file is missing or wound the other way";
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(match->normal[k][c], geometric[c], 0.006f) << what << " corner " << k << " component " << c;
      }
      EXPECT_EQ(std::memcmp(match->data[k]->tangent, &foundation::kNoTangent, 4), 0)
          << what << ": no tangent, so that the shader derives its frame";
    }
    ++checked;
  }
  for (const StoredTriangle& t : stored) {
    for (const glm::vec3& n : t.normal) EXPECT_TRUE(finite_unit(n, 0.01f)) << what << ": " << n.x << ", " << n.y;
  }
  return checked;
}

class FlatNormalsTest : public AssetLoaderTest {
 protected:
  // The file's triangles as the import's own readers see the primitive, in the file's winding.
  static std::vector<Corners> file_triangles(const fs::path& path) {
    const std::optional<application::GltfAsset> asset = AssetLoader::parse_gltf(path);
    std::vector<Corners> triangles;
    if (!asset) return triangles;
    for (const tinygltf::Mesh& mesh : asset->model.meshes) {
      for (const tinygltf::Primitive& primitive : mesh.primitives) {
        const std::vector<std::uint32_t> indices = AssetLoader::load_primitive_indices(*asset, primitive);
        const std::vector<application::Vertex> vertices = AssetLoader::load_primitive_vertices(*asset, primitive);
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
          triangles.push_back({vertices.at(indices[i]).position, vertices.at(indices[i + 1]).position,
                               vertices.at(indices[i + 2]).position});
        }
      }
    }
    return triangles;
  }
};

class SharedModelFlatNormals : public FlatNormalsTest, public ::testing::WithParamInterface<const char*> {};

// Triangle is indexed, TriangleWithoutIndices is not, and SimpleSparseAccessor's
// positions take three of their values from its sparse substitutes.
TEST_P(SharedModelFlatNormals, EveryTriangleCarriesItsGeometricNormal) {
  const fs::path path = kModels / GetParam();
  const std::string output = load(path);
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  const std::vector<Corners> triangles = file_triangles(path);
  ASSERT_FALSE(triangles.empty());
  EXPECT_EQ(expect_flat_normals(repository_, triangles, GetParam()), static_cast<int>(triangles.size()));
}

INSTANTIATE_TEST_SUITE_P(SharedModels, SharedModelFlatNormals,
                         ::testing::Values("Triangle/glTF/Triangle.gltf",
                                           "TriangleWithoutIndices/glTF/TriangleWithoutIndices.gltf",
                                           "SimpleSparseAccessor/glTF/SimpleSparseAccessor.gltf"));

// Two triangles folded along the edge they share, then three of no area:
// collinear corners, two coincident corners, one point. Each case as an
// indexed and as a non-indexed primitive, and once with a TANGENT, which glTF
// says to ignore without NORMAL.
struct FoldCase {
  const char* name;
  bool indexed;
  bool tangent;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class FoldedFlatNormals : public FlatNormalsTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldedFlatNormals, SharedCornersSplitAndTrianglesOfNoAreaStayFinite) {
  const FoldCase& c = GetParam();
  // The fold: (0, 0, 0)-(1, 0, 0) is the shared edge; one wing lies in z = 0,
  // the other rises to z = 1.
  const std::vector<glm::vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 1}, {2, 2, 2},
                                         {3, 3, 3}, {4, 4, 4}, {5, 0, 0}, {6, 1, 0},  {7, 7, 7}};
  const std::vector<std::uint16_t> triangles = {0, 1, 2, 1, 0, 3, 4, 5, 6, 7, 7, 8, 9, 9, 9};
  std::vector<glm::vec3> positions = points;
  if (!c.indexed) {
    positions.clear();
    for (const std::uint16_t i : triangles) positions.push_back(points[i]);
  }
  std::vector<std::uint8_t> bytes(positions.size() * sizeof(glm::vec3));
  std::memcpy(bytes.data(), positions.data(), bytes.size());
  const std::size_t tangent_offset = bytes.size();
  for (std::size_t i = 0; i < positions.size(); ++i) append<float>(bytes, {1, 0, 0, 1});
  const std::size_t index_offset = bytes.size();
  const auto* begin = reinterpret_cast<const std::uint8_t*>(triangles.data());
  bytes.insert(bytes.end(), begin, begin + triangles.size() * sizeof(std::uint16_t));
  Json attributes = {{"POSITION", 0}};
  if (c.tangent) attributes["TANGENT"] = 1;
  Json primitive = {{"attributes", attributes}};
  if (c.indexed) primitive["indices"] = 2;
  const Json document = {
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", tangent_offset}},
        {{"buffer", 0}, {"byteOffset", tangent_offset}, {"byteLength", index_offset - tangent_offset}},
        {{"buffer", 0}, {"byteOffset", index_offset}, {"byteLength", triangles.size() * 2}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", positions.size()}},
        {{"bufferView", 1}, {"componentType", 5126}, {"type", "VEC4"}, {"count", positions.size()}},
        {{"bufferView", 2}, {"componentType", 5123}, {"type", "SCALAR"}, {"count", triangles.size()}}}},
      {"meshes", {{{"primitives", {primitive}}}}},
      {"nodes", {{{"mesh", 0}}}}};
  const std::string output = load(write(document, bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  ASSERT_EQ(repository_.meshes.size(), 1u);

  std::vector<Corners> file;
  for (std::size_t i = 0; i < triangles.size(); i += 3) {
    file.push_back({points[triangles[i]], points[triangles[i + 1]], points[triangles[i + 2]]});
  }
  EXPECT_EQ(expect_flat_normals(repository_, file, c.name), 2);
  // The fold's two shared corners are split: one copy for each wing.
  int fold_corners = 0;
  for (const foundation::GpuVertexPosition& p : repository_.vertex_positions) {
    fold_corners += p.position == points[0] || p.position == points[1] ? 1 : 0;
  }
  EXPECT_EQ(fold_corners, 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FoldedFlatNormals,
                         ::testing::Values(FoldCase{"Indexed", true, false}, FoldCase{"NotIndexed", false, false},
                                           FoldCase{"IndexedWithTangent", true, true}),
                         [](const ::testing::TestParamInfo<FoldCase>& param) { return std::string(param.param.name); });

// The normal straight from the corners, for triangles of every size: tiny and
// huge ones keep their direction, and those of no area get a finite unit normal.
TEST(FlatNormalTest, IsTheUnitCrossOfTheEdgesOrFiniteWithoutArea) {
  struct Case {
    Corners corners;
    std::optional<glm::vec3> expected;  // none: no area, any unit normal will do
  };
  const float huge = 3e38f, tiny = 1e-30f;
  const Case cases[] = {
      {{glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)}, glm::vec3(0, 0, 1)},
      {{glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)}, glm::vec3(0, 0, -1)},
      {{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}, glm::normalize(glm::vec3(1, 1, 1))},
      {{glm::vec3(0), glm::vec3(tiny, 0, 0), glm::vec3(0, 0, tiny)}, glm::vec3(0, -1, 0)},
      {{glm::vec3(-huge, 0, 0), glm::vec3(huge, 0, 0), glm::vec3(0, huge, 0)}, glm::vec3(0, 0, 1)},
      {{glm::vec3(0, 0, 0), glm::vec3(1, 1, 1), glm::vec3(2, 2, 2)}, std::nullopt},
      {{glm::vec3(1, 2, 3), glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)}, std::nullopt},
      {{glm::vec3(1, 2, 3), glm::vec3(1, 2, 3), glm::vec3(1, 2, 3)}, std::nullopt},
  };
  for (const Case& c : cases) {
    const glm::vec3 n = application::flat_normal(c.corners[0], c.corners[1], c.corners[2]);
    const std::string what = std::to_string(c.corners[1].x) + ", " + std::to_string(c.corners[2].y);
    EXPECT_TRUE(finite_unit(n, 1e-6f)) << what;
    if (c.expected) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], (*c.expected)[k], 1e-6f) << what;
    }
  }
}

}  // namespace
}  // namespace velmora
