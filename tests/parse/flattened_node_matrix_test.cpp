// A node matrix that flattens one, two or all three axes is still a
// translation, rotation and scale, and its rotation still turns what is left.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/geometric.hpp>
#include <ostream>
#include <string>

#include "application/scene/node_world_transform.hpp"
#include "parse/asset_loader_fixture.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_node_matrix.hpp"

namespace velmora {
namespace {

// Every vertex of the entity's mesh, moved by the entity's world transform,
// lies where `matrix` puts a corner of the box, and every corner is reached.
// Positions only: a flattened box has no faces to check.
void expect_corners_where_matrix_puts_them(const Repository& repository, foundation::Entity entity,
                                           const glm::dmat4& matrix, const std::string& what) {
  const foundation::TransformComponent world = application::node_world_transform(repository, entity);
  std::array<glm::dvec3, 8> corners;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const glm::dvec3 p(k & 1 ? testing::kBoxHigh.x : testing::kBoxLow.x,
                       k & 2 ? testing::kBoxHigh.y : testing::kBoxLow.y,
                       k & 4 ? testing::kBoxHigh.z : testing::kBoxLow.z);
    corners[k] = testing::gltf_point(matrix, p);
  }
  const foundation::MeshComponent* component = repository.mesh_components.find(entity);
  ASSERT_NE(component, nullptr) << what << ": no mesh";
  std::array<bool, 8> reached{};
  std::size_t vertices = 0;
  for (const foundation::MeshSurface& surface : repository.meshes.at(component->mesh).surfaces) {
    for (std::uint32_t i = 0; i < surface.index_count; ++i, ++vertices) {
      const glm::vec3 p = repository.vertex_positions.at(repository.indices.at(surface.first_index + i)).position;
      const glm::dvec3 w = glm::dvec3(world.position) + glm::dvec3(world.rotation * (world.scale * p));
      bool on_corner = false;
      for (std::size_t k = 0; k < corners.size(); ++k) {
        if (glm::length(w - corners[k]) < 2e-4) reached[k] = on_corner = true;
      }
      EXPECT_TRUE(on_corner) << what << ": a vertex at " << w.x << ", " << w.y << ", " << w.z
                             << ", where the file's matrices put no corner of the box";
    }
  }
  EXPECT_EQ(vertices, 36u) << what;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    EXPECT_TRUE(reached[k]) << what << ": no vertex at corner " << k << ", " << corners[k].x << ", " << corners[k].y
                            << ", " << corners[k].z;
  }
}

struct FlattenedCase {
  const char* name;
  Json rotation;
  glm::dvec3 scale;  // a zero per flattened axis
};

void PrintTo(const FlattenedCase& c, std::ostream* os) { *os << c.name; }

class FlattenedNodeMatrixTest : public AssetLoaderTest, public ::testing::WithParamInterface<FlattenedCase> {};

// Node 0, written as the matrix T R S with zeros in S, and its child both
// draw the box: every vertex of both, and the child's origin, lie where the
// file's matrices put them. The reader took the identity rotation for such
// a matrix: Rz(90) diag(0, 1, 1) left (0, 1, 0) at (0, 1, 0), where glTF
// puts it at (-1, 0, 0).
TEST_P(FlattenedNodeMatrixTest, FlattenedNodeAndItsChildLieWhereTheMatricesPutThem) {
  const FlattenedCase& c = GetParam();
  const testing::GltfBox box = testing::gltf_box(true);
  Json parent = {{"translation", {1, -2, 0.5}}, {"rotation", c.rotation}, {"scale", {c.scale.x, c.scale.y, c.scale.z}}};
  testing::gltf_write_as_matrix(parent);
  parent["mesh"] = 0;
  parent["children"] = {1};
  const Json child = {{"mesh", 0},
                      {"translation", {0.7, -0.4, 1.1}},
                      {"rotation", testing::gltf_rotation(40, {1, 0, 1})},
                      {"scale", {1, 1.5, 1}}};
  const Json document = {{"nodes", {parent, child}},
                         {"scenes", {{{"nodes", {0}}}}},
                         {"meshes", {{{"primitives", {box.primitive}}}}},
                         {"accessors", box.accessors},
                         {"bufferViews", box.buffer_views}};
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  for (std::size_t n = 0; n < 2; ++n) {
    expect_corners_where_matrix_puts_them(repository_, entity_offset + static_cast<foundation::Entity>(n),
                                          testing::gltf_world_matrix(document, n),
                                          std::string(c.name) + " node " + std::to_string(n));
  }
  const glm::dvec3 origin = testing::gltf_point(testing::gltf_world_matrix(document, 1), glm::dvec3(0.0));
  const glm::vec3 position = application::node_world_transform(repository_, entity_offset + 1).position;
  EXPECT_LT(glm::length(glm::dvec3(position) - origin), 1e-5)
      << c.name << ": the child's origin at " << position.x << ", " << position.y << ", " << position.z << " for "
      << origin.x << ", " << origin.y << ", " << origin.z;
}

const Json kTurn = testing::gltf_rotation(50, {1, 2, 3});

INSTANTIATE_TEST_SUITE_P(
    ZeroColumns, FlattenedNodeMatrixTest,
    ::testing::Values(FlattenedCase{"QuarterTurnFlatX", testing::gltf_rotation(90, {0, 0, 1}), {0, 1, 1}},
                      FlattenedCase{"FlatX", kTurn, {0, 1.5, 0.8}}, FlattenedCase{"FlatY", kTurn, {2, 0, 1}},
                      FlattenedCase{"FlatZ", kTurn, {1, -1, 0}}, FlattenedCase{"FlatXY", kTurn, {0, 0, 1.2}},
                      FlattenedCase{"FlatYZ", kTurn, {0.7, 0, 0}}, FlattenedCase{"FlatXZ", kTurn, {0, -2, 0}},
                      FlattenedCase{"FlatXYZ", kTurn, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<FlattenedCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora
