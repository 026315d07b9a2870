// Primitive modes: strips and fans arrive as the triangles they describe;
// points and lines are left out of the triangle geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <glm/vec2.hpp>
#include <string>
#include <vector>

#include "application/import/primitive_topology.hpp"
#include "parse/asset_loader_fixture.hpp"

namespace velmora {
namespace {

using Triangle = std::array<glm::vec2, 3>;

// A triangle with its corners turned so the smallest comes first, keeping the
// winding, so that equal triangles compare equal whatever corner they start at.
Triangle canonical(Triangle t) {
  const auto less = [](const glm::vec2& a, const glm::vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
  const auto first = std::min_element(t.begin(), t.end(), less);
  std::rotate(t.begin(), first, t.end());
  return t;
}

std::vector<Triangle> sorted(std::vector<Triangle> triangles) {
  for (Triangle& t : triangles) t = canonical(t);
  std::sort(triangles.begin(), triangles.end(), [](const Triangle& a, const Triangle& b) {
    for (int k = 0; k < 3; ++k) {
      if (a[k] != b[k]) return a[k].x < b[k].x || (a[k].x == b[k].x && a[k].y < b[k].y);
    }
    return false;
  });
  return triangles;
}

struct ModeCase {
  const char* name;
  int mode;
  std::vector<glm::vec2> corners;      // POSITION, z = 0
  std::vector<std::uint32_t> indices;  // empty: no index accessor
  std::vector<Triangle> expected;      // the same shape as a list, counter-clockwise
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// The unit square: a strip takes its diagonal from (1, 0) to (0, 1), a fan
// from its first corner (0, 0) to (1, 1). Every triangle is counter-clockwise.
const Triangle kStripLower = {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1)};
const Triangle kStripUpper = {glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)};
const Triangle kFanLower = {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1)};
const Triangle kFanUpper = {glm::vec2(0, 0), glm::vec2(1, 1), glm::vec2(0, 1)};

const ModeCase kModeCases[] = {
    {"ListIndexed", 4, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 3, 1, 2, 3}, {kStripLower, kStripUpper}},
    {"ListUnindexed", 4, {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}, {}, {kStripLower, kStripUpper}},
    {"StripIndexed", 5, {{1, 1}, {0, 0}, {0, 1}, {1, 0}}, {1, 3, 2, 0}, {kStripLower, kStripUpper}},
    {"StripUnindexed", 5, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}, {kStripLower, kStripUpper}},
    {"FanIndexed", 6, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {2, 3, 0, 1}, {kFanLower, kFanUpper}},
    {"FanUnindexed", 6, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, {kFanLower, kFanUpper}},
    // Two squares side by side: the strip's third and fourth triangles alternate again.
    {"LongStrip",
     5,
     {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}},
     {},
     {kStripLower,
      kStripUpper,
      {glm::vec2(0, 1), glm::vec2(1, 1), glm::vec2(0, 2)},
      {glm::vec2(1, 1), glm::vec2(1, 2), glm::vec2(0, 2)}}},
    // A fan of three triangles around a corner.
    {"WideFan",
     6,
     {{0, 0}, {2, 0}, {2, 1}, {1, 2}, {0, 2}},
     {},
     {{glm::vec2(0, 0), glm::vec2(2, 0), glm::vec2(2, 1)},
      {glm::vec2(0, 0), glm::vec2(2, 1), glm::vec2(1, 2)},
      {glm::vec2(0, 0), glm::vec2(1, 2), glm::vec2(0, 2)}}},
};

class PrimitiveImportTest : public AssetLoaderTest {
 protected:
  // One mesh of the given primitives (mode, corners, indices), in one file.
  std::string load_mesh(const std::vector<ModeCase>& primitives, const std::string& mesh_name) {
    std::vector<std::uint8_t> bytes;
    Json views = Json::array(), accessors = Json::array(), list = Json::array();
    const auto add_view = [&](std::size_t offset, std::size_t length) {
      views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
      return views.size() - 1;
    };
    for (const ModeCase& p : primitives) {
      const std::size_t position_offset = bytes.size();
      for (const glm::vec2& c : p.corners) append<float>(bytes, {c.x, c.y, 0.0f});
      accessors.push_back({{"bufferView", add_view(position_offset, bytes.size() - position_offset)},
                           {"componentType", 5126},
                           {"type", "VEC3"},
                           {"count", p.corners.size()}});
      Json primitive = {{"attributes", {{"POSITION", accessors.size() - 1}}}, {"mode", p.mode}};
      if (!p.indices.empty()) {
        const std::size_t index_offset = bytes.size();
        for (const std::uint32_t i : p.indices) append<std::uint32_t>(bytes, {i});
        accessors.push_back({{"bufferView", add_view(index_offset, bytes.size() - index_offset)},
                             {"componentType", 5125},
                             {"type", "SCALAR"},
                             {"count", p.indices.size()}});
        primitive["indices"] = accessors.size() - 1;
      }
      list.push_back(primitive);
    }
    const Json document = {{"bufferViews", views},
                           {"accessors", accessors},
                           {"meshes", {{{"name", mesh_name}, {"primitives", list}}}},
                           {"nodes", {{{"mesh", 0}}}}};
    return load(write(document, bytes));
  }

  // The triangles of a surface as the store holds them, read through its indices.
  std::vector<Triangle> triangles_of(const foundation::MeshSurface& surface) {
    std::vector<Triangle> triangles;
    for (std::uint32_t i = 0; i + 2 < surface.index_count; i += 3) {
      Triangle t;
      for (std::uint32_t k = 0; k < 3; ++k) {
        const glm::vec3 p =
            repository_.vertex_positions.at(repository_.indices.at(surface.first_index + i + k)).position;
        t[k] = glm::vec2(p);
      }
      triangles.push_back(t);
    }
    return triangles;
  }
};

class PrimitiveModeTest : public PrimitiveImportTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PrimitiveModeTest, GivesTheTrianglesOfTheSameShapeAsAList) {
  const ModeCase& c = GetParam();
  const std::string output = load_mesh({c}, "square");
  ASSERT_EQ(repository_.meshes.size(), 1u) << output;
  ASSERT_EQ(repository_.meshes[0].surfaces.size(), 1u) << output;
  EXPECT_EQ(sorted(triangles_of(repository_.meshes[0].surfaces[0])), sorted(c.expected));
  EXPECT_EQ(output.find("points or lines"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Modes, PrimitiveModeTest, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Points, lines, line loops and line strips beside a triangle: the triangle
// alone is imported, and one message names the mesh.
TEST_F(PrimitiveImportTest, PointsAndLinesBesideATriangleLeaveTheTriangleAloneWithOneMessage) {
  const std::vector<glm::vec2> corners = {{0, 0}, {1, 0}, {0, 1}};
  const std::string output = load_mesh({{"Points", 0, corners, {}, {}},
                                        {"Triangle", 4, corners, {}, {}},
                                        {"Lines", 1, {{0, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, 0}}, {}, {}},
                                        {"LineLoop", 2, corners, {0, 1, 2}, {}},
                                        {"LineStrip", 3, corners, {}, {}}},
                                       "lantern");
  ASSERT_EQ(repository_.meshes.size(), 1u) << output;
  ASSERT_EQ(repository_.meshes[0].surfaces.size(), 1u) << output;
  EXPECT_EQ(sorted(triangles_of(repository_.meshes[0].surfaces[0])), sorted({kStripLower}));
  EXPECT_EQ(repository_.indices.size(), 3u);
  EXPECT_EQ(repository_.vertex_positions.size(), 3u);
  const std::string message =
      "Mesh lantern holds points or lines, which are not drawn: only its triangles are imported\n";
  const auto first = output.find(message);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(message, first + 1), std::string::npos) << "one message per mesh\n" << output;
}

// A mesh of lines alone keeps its place among the meshes, with no surface.
TEST_F(PrimitiveImportTest, AMeshOfLinesAloneHasNoSurface) {
  const std::string output = load_mesh({{"Lines", 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3, 3, 0}, {}}}, "");
  ASSERT_EQ(repository_.meshes.size(), 1u) << output;
  EXPECT_TRUE(repository_.meshes[0].surfaces.empty());
  EXPECT_TRUE(repository_.indices.empty());
  EXPECT_NE(output.find("Mesh mesh_0 holds points or lines"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmora
