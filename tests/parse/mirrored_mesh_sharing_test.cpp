// Nodes that draw one mesh through the same mirror share one copy of it. Their
// maps are equal in glTF's exact arithmetic, but each is computed through its
// own rotation, and rounding leaves them apart in the last bits. Nodes whose
// maps differ by more than rounding, however little, each draw a copy of
// their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "parse/asset_loader_fixture.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/imported_box_check.hpp"

namespace velmora {
namespace {

struct SharedMirrorCase {
  const char* name;
  Json parent;  // the mirroring node's transform
  bool as_matrix;
  std::size_t children;
};

void PrintTo(const SharedMirrorCase& c, std::ostream* os) { *os << c.name; }

// Node 0 draws the box unmirrored; node 1 mirrors and draws it too, and so
// does each of its children, at rotations about axes of every direction and
// at uniform scales of their own.
Json shared_mirror_document(const SharedMirrorCase& c, const testing::GltfBox& box) {
  Json nodes = Json::array({{{"mesh", 0}, {"translation", {-3, 0, 0}}}});
  Json parent = c.parent;
  if (c.as_matrix) testing::gltf_write_as_matrix(parent);
  parent["mesh"] = 0;
  parent["children"] = Json::array();
  for (std::size_t i = 0; i < c.children; ++i) parent["children"].push_back(i + 2);
  nodes.push_back(parent);
  for (std::size_t i = 0; i < c.children; ++i) {
    const double k = static_cast<double>(i);
    const glm::dvec3 axis(std::sin(1.3 * k + 0.2), std::cos(0.7 * k), std::sin(2.9 * k + 1.0) + 0.1);
    const double scale = 0.5 + 0.37 * std::fmod(k, 5.0);
    nodes.push_back({{"mesh", 0},
                     {"translation", {std::fmod(k, 16.0) * 1.5, std::floor(k / 16.0) * 1.5, 0.5 * std::sin(k)}},
                     {"rotation", testing::gltf_rotation(17.0 + 37.0 * k, axis)},
                     {"scale", {scale, scale, scale}}});
  }
  return {{"nodes", nodes},
          {"scenes", {{{"nodes", {0, 1}}}}},
          {"meshes", {{{"primitives", {box.primitive}}}}},
          {"accessors", box.accessors},
          {"bufferViews", box.buffer_views}};
}

class SharedMirrorImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<SharedMirrorCase> {};

// The file's mesh as node 0 draws it and one mirrored copy for all the rest,
// each node's box where the file's matrices put it. Nearly every child had a
// copy of its own: 256 children gave 251 meshes, and 1024 gave 901.
TEST_P(SharedMirrorImportTest, NodesUnderOneMirrorShareOneCopyOfTheirMesh) {
  const SharedMirrorCase& c = GetParam();
  const testing::GltfBox box = testing::gltf_box(true);
  const Json document = shared_mirror_document(c, box);
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  EXPECT_EQ(repository_.meshes.size(), 2u) << c.name << ": copies beyond the mirrored one";
  const auto mesh_of = [&](std::size_t node) {
    return Repository::get_component(repository_.mesh_components, entity_offset + static_cast<foundation::Entity>(node))
        .mesh;
  };
  EXPECT_NE(mesh_of(0), mesh_of(1));
  std::size_t apart = 0;
  for (std::size_t n = 0; n < document["nodes"].size(); ++n) {
    if (n > 1 && mesh_of(n) != mesh_of(1)) ++apart;
    testing::expect_box_where_matrix_puts_it(repository_, entity_offset + static_cast<foundation::Entity>(n),
                                             testing::gltf_world_matrix(document, n), true,
                                             std::string(c.name) + " node " + std::to_string(n));
  }
  EXPECT_EQ(apart, 0u) << c.name << ": children drawing a mesh of their own";
}

const Json kMirror = {
    {"translation", {1, 2, 3}}, {"rotation", testing::gltf_rotation(30, {0, 1, 0.4})}, {"scale", {1, 1, -1}}};
const Json kScaledMirror = {
    {"translation", {0, -1, 2}}, {"rotation", testing::gltf_rotation(-65, {1, 0.3, 0})}, {"scale", {-2, 2, 2}}};
const Json kPointMirror = {{"rotation", testing::gltf_rotation(110, {0.2, 1, 1})}, {"scale", {-1, -1, -1}}};

INSTANTIATE_TEST_SUITE_P(Mirrors, SharedMirrorImportTest,
                         ::testing::Values(SharedMirrorCase{"MirrorAsTrs", kMirror, false, 6},
                                           SharedMirrorCase{"MirrorAsMatrix", kMirror, true, 6},
                                           SharedMirrorCase{"ScaledMirrorAsTrs", kScaledMirror, false, 6},
                                           SharedMirrorCase{"ScaledMirrorAsMatrix", kScaledMirror, true, 6},
                                           SharedMirrorCase{"PointMirrorAsMatrix", kPointMirror, true, 6},
                                           SharedMirrorCase{"ManyChildrenOfAMirror", kMirror, false, 256},
                                           SharedMirrorCase{"ManyChildrenOfAMirroringMatrix", kMirror, true, 256}),
                         [](const ::testing::TestParamInfo<SharedMirrorCase>& param) {
                           return std::string(param.param.name);
                         });

struct ApartMapCase {
  const char* name;
  std::vector<Json> nodes;   // each draws the box; children listed as the file lists them
  std::vector<int> copy_of;  // per node: nodes with one label share a copy, other labels have copies of their own
  bool as_matrix;
};

void PrintTo(const ApartMapCase& c, std::ostream* os) { *os << c.name; }

Json apart_map_document(const ApartMapCase& c, const testing::GltfBox& box) {
  Json nodes = Json::array();
  std::set<std::size_t> children;
  for (Json node : c.nodes) {
    if (c.as_matrix) testing::gltf_write_as_matrix(node);
    node["mesh"] = 0;
    for (const Json& child : node.value("children", Json::array())) children.insert(child.get<std::size_t>());
    nodes.push_back(node);
  }
  Json roots = Json::array();
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (!children.contains(n)) roots.push_back(n);
  }
  return {{"nodes", nodes},
          {"scenes", {{{"nodes", roots}}}},
          {"meshes", {{{"primitives", {box.primitive}}}}},
          {"accessors", box.accessors},
          {"bufferViews", box.buffer_views}};
}

class ApartMapImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<ApartMapCase> {};

// As many meshes as the row has distinct maps, nodes with one map on one of
// them, and each node's box where the file's matrices put it: a node handed
// another map's copy draws its box off by the difference.
TEST_P(ApartMapImportTest, NodesWhoseMapsDifferDrawCopiesOfTheirOwn) {
  const ApartMapCase& c = GetParam();
  const testing::GltfBox box = testing::gltf_box(true);
  const Json document = apart_map_document(c, box);
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  const std::set<int> maps(c.copy_of.begin(), c.copy_of.end());
  EXPECT_EQ(repository_.meshes.size(), maps.size()) << c.name << ": meshes for " << maps.size() << " distinct maps";
  const auto mesh_of = [&](std::size_t node) {
    return Repository::get_component(repository_.mesh_components, entity_offset + static_cast<foundation::Entity>(node))
        .mesh;
  };
  for (std::size_t a = 0; a < c.nodes.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      const bool same_map = c.copy_of[a] == c.copy_of[b];
      EXPECT_EQ(mesh_of(a) == mesh_of(b), same_map)
          << c.name << ": nodes " << b << " and " << a << (same_map ? " draw two copies of one map" : " share a copy");
    }
    testing::expect_box_where_matrix_puts_it(repository_, entity_offset + static_cast<foundation::Entity>(a),
                                             testing::gltf_world_matrix(document, a), true,
                                             std::string(c.name) + " node " + std::to_string(a));
  }
}

// A mirror on x and one on y differ by a half turn, but the entity keeps the
// node's own rotation, so the half turn would have to be in the mesh: each
// axis is a copy of its own. A twin at another rotation and uniform scale
// shares its axis's copy.
const std::vector<Json> kMirrorsOnEachAxis = {
    {{"translation", {-3, 0, 0}}},
    {{"scale", {-1, 1, 1}}},
    {{"scale", {1, -1, 1}}},
    {{"scale", {1, 1, -1}}},
    {{"rotation", testing::gltf_rotation(30, {1, 0.5, 0.2})}, {"scale", {-2, 2, 2}}},
    {{"rotation", testing::gltf_rotation(-25, {0.3, 1, 0})}, {"scale", {0.5, -0.5, 0.5}}},
    {{"rotation", testing::gltf_rotation(20, {0, 0.4, 1})}, {"scale", {3, 3, -3}}}};
const std::vector<int> kMirrorsOnEachAxisCopies = {0, 1, 2, 3, 1, 2, 3};

// Stretches 0.1 % apart along one axis or another, far above rounding: apart.
// The uniform scale is the entity's, so a mirror scaled 0.1 % as a whole
// shares the mirror's copy.
const std::vector<Json> kScalesATenthOfAPercentApart = {
    {{"scale", {-1, 1, 1}}},
    {{"scale", {-1.001, 1, 1}}},
    {{"rotation", testing::gltf_rotation(40, {1, 1, 0})}, {"scale", {-2.002, 2, 2}}},
    {{"scale", {-1.001, 1.001, 1.001}}},
    {{"scale", {-1, 1, 1.001}}},
    {{"scale", {-1, 1, 0.999}}}};
const std::vector<int> kScalesATenthOfAPercentApartCopies = {0, 1, 1, 0, 2, 3};

// A mirrored node first, so that the file's own mesh is mirrored and the
// unmirrored twin needs the copy.
const std::vector<Json> kUnmirroredTwins = {
    {{"scale", {-1.5, 1, 1}}},
    {{"scale", {1.5, 1, 1}}},
    {{"scale", {-1, -1, -1}}},
    {{"translation", {3, 0, 0}}},
    {{"rotation", testing::gltf_rotation(35, {0, 1, 1})}, {"scale", {3, 2, 2}}}};
const std::vector<int> kUnmirroredTwinsCopies = {0, 1, 2, 3, 1};

// Children turned under a stretching parent are stretched along a turned
// axis; the same child under a parent stretched 0.1 % more, and its mirrored
// twin, are apart from it.
const Json kTurn = testing::gltf_rotation(40, {1, 2, 3});
const std::vector<Json> kStretchesAlongATurnedAxis = {
    {{"scale", {1.5, 1, 1}}, {"children", {2, 3, 4}}},
    {{"scale", {1.5015, 1, 1}}, {"children", {5}}},
    {{"translation", {0, 0, 2}}, {"rotation", kTurn}},
    {{"translation", {2, 0, 2}}, {"rotation", kTurn}, {"scale", {2, 2, 2}}},
    {{"translation", {4, 0, 2}}, {"rotation", kTurn}, {"scale", {-1, -1, -1}}},
    {{"translation", {0, 0, 2}}, {"rotation", kTurn}}};
const std::vector<int> kStretchesAlongATurnedAxisCopies = {0, 1, 2, 2, 3, 4};

INSTANTIATE_TEST_SUITE_P(
    Maps, ApartMapImportTest,
    ::testing::Values(ApartMapCase{"MirrorsOnEachAxisAsTrs", kMirrorsOnEachAxis, kMirrorsOnEachAxisCopies, false},
                      ApartMapCase{"MirrorsOnEachAxisAsMatrix", kMirrorsOnEachAxis, kMirrorsOnEachAxisCopies, true},
                      ApartMapCase{"ScalesATenthOfAPercentApartAsTrs", kScalesATenthOfAPercentApart,
                                   kScalesATenthOfAPercentApartCopies, false},
                      ApartMapCase{"ScalesATenthOfAPercentApartAsMatrix", kScalesATenthOfAPercentApart,
                                   kScalesATenthOfAPercentApartCopies, true},
                      ApartMapCase{"UnmirroredTwinsAsTrs", kUnmirroredTwins, kUnmirroredTwinsCopies, false},
                      ApartMapCase{"UnmirroredTwinsAsMatrix", kUnmirroredTwins, kUnmirroredTwinsCopies, true},
                      ApartMapCase{"StretchesAlongATurnedAxisAsTrs", kStretchesAlongATurnedAxis,
                                   kStretchesAlongATurnedAxisCopies, false},
                      ApartMapCase{"StretchesAlongATurnedAxisAsMatrix", kStretchesAlongATurnedAxis,
                                   kStretchesAlongATurnedAxisCopies, true}),
    [](const ::testing::TestParamInfo<ApartMapCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora
