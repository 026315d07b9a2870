// Nodes that draw one mesh through the same mirror share one copy of it. Their
// maps are equal in glTF's exact arithmetic, but each is computed through its
// own rotation, and rounding leaves them apart in the last bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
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

}  // namespace
}  // namespace velmora
