// A node's scale may differ per axis, while an entity keeps one uniform scale:
// the rest must reach the vertices, so that every mesh ends where the file's
// node matrices put it. The expected placements come from the file's JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "application/import/mesh_map.hpp"
#include "application/scene/animation_system.hpp"
#include "application/scene/node_world_transform.hpp"
#include "application/scene/transform_system.hpp"
#include "foundation/user_input.hpp"
#include "parse/asset_loader_fixture.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/imported_box_check.hpp"

namespace velmora {
namespace {

glm::vec3 vec3_of(const Json& a) { return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}; }

// The box around the eight corners of [lo, hi] moved by `to_world`.
foundation::AABB world_box(glm::vec3 lo, glm::vec3 hi, const auto& to_world) {
  foundation::AABB box;
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p =
        to_world(glm::vec3(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z));
    box.min = glm::min(box.min, p);
    box.max = glm::max(box.max, p);
  }
  return box;
}

glm::vec3 to_world(const foundation::TransformComponent& t, glm::vec3 p) {
  return t.position + t.rotation * (t.scale * p);
}

class NodeScaleImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<const char*> {};

// Every mesh node's box in the world against the box of its POSITION
// accessors' bounds moved by the node's world matrix from the JSON. The
// slab of ShadowsDirectional (5, 0.1, 5) was a 6.7 m cube over the objects
// that stand on it; SimpleDolly's floor (20, 1, 20) shrank to 13.7 across.
TEST_P(NodeScaleImportTest, EveryMeshNodeLiesWhereItsNodeMatrixPutsIt) {
  const fs::path path = kModels / GetParam();
  const Json document = Json::parse(std::ifstream(path));
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(path);
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  int checked = 0;
  for (std::size_t n = 0; n < document["nodes"].size(); ++n) {
    const Json& node = document["nodes"][n];
    if (!node.contains("mesh")) continue;
    foundation::AABB local;
    for (const Json& primitive : document["meshes"][node["mesh"].get<std::size_t>()]["primitives"]) {
      const Json& accessor = document["accessors"][primitive["attributes"]["POSITION"].get<std::size_t>()];
      local.min = glm::min(local.min, vec3_of(accessor["min"]));
      local.max = glm::max(local.max, vec3_of(accessor["max"]));
    }
    const glm::mat4 matrix(testing::gltf_world_matrix(document, n));
    const foundation::AABB expected =
        world_box(local.min, local.max, [&](glm::vec3 p) { return glm::vec3(matrix * glm::vec4(p, 1.0f)); });

    const foundation::Entity entity = entity_offset + static_cast<foundation::Entity>(n);
    const foundation::TransformComponent world = application::node_world_transform(repository_, entity);
    const foundation::Mesh& mesh =
        repository_.meshes.at(Repository::get_component(repository_.mesh_components, entity).mesh);
    foundation::AABB actual;
    for (const foundation::MeshSurface& surface : mesh.surfaces) {
      const foundation::AABB box =
          world_box(surface.aabb.min, surface.aabb.max, [&](glm::vec3 p) { return to_world(world, p); });
      actual.min = glm::min(actual.min, box.min);
      actual.max = glm::max(actual.max, box.max);
    }
    const float tolerance = 1e-4f * std::max(1.0f, glm::length(expected.max - expected.min));
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(actual.min[axis], expected.min[axis], tolerance) << node.value("name", "") << " axis " << axis;
      EXPECT_NEAR(actual.max[axis], expected.max[axis], tolerance) << node.value("name", "") << " axis " << axis;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
  // One mesh per file mesh: each of these meshes is drawn by one node.
  EXPECT_EQ(repository_.meshes.size(), document["meshes"].size());
}

INSTANTIATE_TEST_SUITE_P(SharedModels, NodeScaleImportTest,
                         ::testing::Values("ShadowsDirectional/glTF/shadows-directional.gltf",
                                           "SimpleDolly/glTF/simple-dolly.gltf",
                                           "Jack-o-Lantern/glTF/jack-o-lantern.gltf", "Box/glTF/Box.gltf"));

// One triangle drawn by four nodes: twice with one stretch, once squashed
// another way, once mirrored. Nodes that share a scale share a mesh; every
// vertex lands where the node's matrix puts it; the mirrored copy's triangles
// turn over, so that the face its normal names still faces the same way.
TEST_F(AssetLoaderTest, ATriangleDrawnWithDifferentScalesGetsAMeshPerScaleAndKeepsItsFront) {
  std::vector<std::uint8_t> bytes;
  append<float>(bytes, {0, 0, 0, 1, 0, 0, 0, 1, 0});  // positions, counter-clockwise seen from +z
  append<float>(bytes, {0, 0, 1, 0, 0, 1, 0, 0, 1});  // normals, +z
  append<std::uint16_t>(bytes, {0, 1, 2});
  const Json scales =
      Json::array({Json::array({4, 1, 1}), Json::array({4, 1, 1}), Json::array({1, 3, 2}), Json::array({-1, 2, 2})});
  Json nodes = Json::array();
  for (std::size_t i = 0; i < scales.size(); ++i) {
    nodes.push_back({{"mesh", 0}, {"scale", scales[i]}, {"translation", {float(i) * 10.0f, 0, 0}}});
  }
  const Json document = {
      {"nodes", nodes},
      {"scenes", {{{"nodes", {0, 1, 2, 3}}}}},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}}}}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", 3},
         {"type", "VEC3"},
         {"min", {0, 0, 0}},
         {"max", {1, 1, 0}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}},
        {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 36}},
        {{"buffer", 0}, {"byteOffset", 72}, {"byteLength", 6}}}}};
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  // The file's mesh (stretched as its first node), a squashed and a mirrored copy.
  ASSERT_EQ(repository_.meshes.size(), 3u);
  const auto mesh_of = [&](std::size_t node) {
    return Repository::get_component(repository_.mesh_components, entity_offset + static_cast<foundation::Entity>(node))
        .mesh;
  };
  EXPECT_EQ(mesh_of(0), mesh_of(1));
  EXPECT_NE(mesh_of(0), mesh_of(2));
  EXPECT_NE(mesh_of(2), mesh_of(3));

  for (std::size_t n = 0; n < scales.size(); ++n) {
    const glm::mat4 matrix(testing::gltf_local_matrix(document["nodes"][n]));
    const foundation::TransformComponent world =
        application::node_world_transform(repository_, entity_offset + static_cast<foundation::Entity>(n));
    const foundation::MeshSurface& surface = repository_.meshes.at(mesh_of(n)).surfaces.at(0);
    ASSERT_EQ(surface.index_count, 3u);
    glm::vec3 corner[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t index = repository_.indices.at(surface.first_index + k);
      corner[k] = to_world(world, repository_.vertex_positions.at(index).position);
    }
    // The same three world points as the file's matrix gives, in whichever order.
    for (const glm::vec3 source : {glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)}) {
      const glm::vec3 expected = glm::vec3(matrix * glm::vec4(source, 1.0f));
      const bool found = std::any_of(std::begin(corner), std::end(corner),
                                     [&](const glm::vec3& c) { return glm::length(c - expected) < 1e-4f; });
      EXPECT_TRUE(found) << "node " << n << " misses " << expected.x << ", " << expected.y << ", " << expected.z;
    }
    // Counter-clockwise from the side the normal points to. The normal's
    // direction, +z, survives every one of these scales.
    const glm::vec3 facing = glm::cross(corner[1] - corner[0], corner[2] - corner[0]);
    EXPECT_GT(facing.z, 0.0f) << "node " << n;
    const std::uint8_t* packed = repository_.vertex_data.at(repository_.indices.at(surface.first_index)).normal;
    const glm::vec3 normal = glm::vec3(packed[0], packed[1], packed[2]) / 127.5f - 1.0f;
    EXPECT_GT((world.rotation * normal).z, 0.9f) << "node " << n;
  }
}

struct MirrorCase {
  const char* name;
  glm::vec3 scale;
  bool with_normals;
  bool as_matrix = false;         // the box node written as its matrix
  glm::vec3 carrier_scale{2.0f};  // the box's parent's scale
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

class MirroringScaleImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<MirrorCase> {};

// A box under a node scaled (-1, -1, 1) (a half turn, as exporters write
// one), (-1, 1, 1) and (-1, -1, -1) (mirrors), below a turned, moved and
// uniformly scaled parent; mirrors also as node matrices; and a box under a
// parent that is itself half turned by its scale, which its child must
// follow. Every corner lies where the file's node matrices put it, every
// triangle is counter-clockwise seen from outside (front-facing) and its
// normals point outward, and the tangent frame keeps the file's bitangent.
// The mean of the factors made the first a third of its size and the last an
// inside-out box.
TEST_P(MirroringScaleImportTest, ABoxLiesWhereItsNodeMatrixPutsItAndFacesOutward) {
  const MirrorCase& c = GetParam();
  const testing::GltfBox box = testing::gltf_box(c.with_normals);
  const glm::quat turn = glm::angleAxis(glm::radians(30.0f), glm::normalize(glm::vec3(0.0f, 1.0f, 0.4f)));
  Json document = {{"nodes",
                    {{{"name", "carrier"},
                      {"translation", {1, 2, 3}},
                      {"rotation", {turn.x, turn.y, turn.z, turn.w}},
                      {"scale", {c.carrier_scale.x, c.carrier_scale.y, c.carrier_scale.z}},
                      {"children", {1}}},
                     {{"name", "box"},
                      {"mesh", 0},
                      {"translation", {0.5, -0.25, 0}},
                      {"scale", {c.scale.x, c.scale.y, c.scale.z}}}}},
                   {"scenes", {{{"nodes", {0}}}}},
                   {"meshes", {{{"primitives", {box.primitive}}}}},
                   {"accessors", box.accessors},
                   {"bufferViews", box.buffer_views}};
  if (c.as_matrix) testing::gltf_write_as_matrix(document["nodes"][1]);
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  EXPECT_GT(application::node_world_transform(repository_, entity_offset + 1).scale, 0.0f);
  testing::expect_box_where_matrix_puts_it(repository_, entity_offset + 1, testing::gltf_world_matrix(document, 1),
                                           c.with_normals, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, MirroringScaleImportTest,
    ::testing::Values(MirrorCase{"HalfTurn", {-1, -1, 1}, true}, MirrorCase{"MirrorX", {-1, 1, 1}, true},
                      MirrorCase{"PointMirror", {-1, -1, -1}, true}, MirrorCase{"HalfTurnFlat", {-1, -1, 1}, false},
                      MirrorCase{"MirrorXFlat", {-1, 1, 1}, false}, MirrorCase{"PointMirrorFlat", {-1, -1, -1}, false},
                      MirrorCase{"StretchedMirror", {-2, 1, 0.5f}, true},
                      MirrorCase{"MirrorXMatrix", {-1, 1, 1}, true, /*as_matrix=*/true},
                      MirrorCase{"StretchedMirrorMatrix", {-2, 1, 0.5f}, true, /*as_matrix=*/true},
                      MirrorCase{"UnderHalfTurn", {1, 1, 1}, true, false, {-2, 2, -2}},
                      MirrorCase{"HalfTurnUnderHalfTurn", {1, -1, -1}, false, false, {-2, -2, 2}}),
    [](const ::testing::TestParamInfo<MirrorCase>& param) { return std::string(param.param.name); });

// A chain of nodes, each the child of the one before, every one drawing the box.
struct ChainCase {
  const char* name;
  std::vector<Json> nodes;  // transforms only
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

Json chain_document(const std::vector<Json>& transforms, const testing::GltfBox& box) {
  Json nodes = Json::array();
  for (std::size_t i = 0; i < transforms.size(); ++i) {
    Json node = transforms[i];
    node["mesh"] = 0;
    if (i + 1 < transforms.size()) node["children"] = {i + 1};
    nodes.push_back(node);
  }
  return {{"nodes", nodes},
          {"scenes", {{{"nodes", {0}}}}},
          {"meshes", {{{"primitives", {box.primitive}}}}},
          {"accessors", box.accessors},
          {"bufferViews", box.buffer_views}};
}

class NodeChainImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<ChainCase> {};

// A parent's mirror and per-axis scale reach its children and theirs, as
// glTF's matrices compose: every node's box lies, faces and shades where the
// product of the file's matrices down to it puts it. The first four are a
// child at (1.5, 0.8, 0) under a parent at the origin: it stayed unmirrored
// under (-1, 1, 1) and (-1, -1, -1), turned upside down under the matrix
// diag(-1, 1, 1), and took the mean 4/3 on every axis under (2, 1, 1).
// The nodes' bounds, which culling and the editor read, follow.
TEST_P(NodeChainImportTest, EveryBoxOfTheChainLiesWhereTheProductOfTheMatricesPutsIt) {
  const ChainCase& c = GetParam();
  const testing::GltfBox box = testing::gltf_box(true);
  const Json document = chain_document(c.nodes, box);
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  // The bounds the transform system gives each node hold its box as the file places it.
  application::TransformSystem transforms;
  transforms.init(nullptr, nullptr, &repository_, nullptr);
  transforms.update(0.0f, foundation::UserInput{}, 1.0f);
  for (std::size_t n = 0; n < c.nodes.size(); ++n) {
    const auto entity = entity_offset + static_cast<foundation::Entity>(n);
    const glm::dmat4 matrix = testing::gltf_world_matrix(document, n);
    const std::string what = std::string(c.name) + " node " + std::to_string(n);
    testing::expect_box_where_matrix_puts_it(repository_, entity, matrix, true, what);
    const foundation::AABB& bounds = Repository::get_component(repository_.node_components, entity).bounds;
    for (int k = 0; k < 8; ++k) {
      const glm::dvec3 p = testing::gltf_point(matrix, glm::dvec3(k & 1 ? testing::kBoxHigh.x : testing::kBoxLow.x,
                                                                  k & 2 ? testing::kBoxHigh.y : testing::kBoxLow.y,
                                                                  k & 4 ? testing::kBoxHigh.z : testing::kBoxLow.z));
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_GE(p[axis], bounds.min[axis] - 1e-4) << what << ": corner " << k << " outside its bounds";
        EXPECT_LE(p[axis], bounds.max[axis] + 1e-4) << what << ": corner " << k << " outside its bounds";
      }
    }
  }
}

const Json kChildAt = {{"translation", {1.5, 0.8, 0}}};

INSTANTIATE_TEST_SUITE_P(
    Parents, NodeChainImportTest,
    ::testing::Values(
        ChainCase{"MirroredParent", {{{"scale", {-1, 1, 1}}}, kChildAt}},
        ChainCase{"MirroringMatrixParent", {{{"matrix", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, kChildAt}},
        ChainCase{"PointMirroredParent", {{{"scale", {-1, -1, -1}}}, kChildAt}},
        ChainCase{"StretchedParent", {{{"scale", {2, 1, 1}}}, kChildAt}},
        ChainCase{"TurnedStretchedParentOfATurnedChild",
                  {{{"translation", {1, 2, 3}},
                    {"rotation", testing::gltf_rotation(30, {0, 1, 0.4})},
                    {"scale", {2, 1, 0.5}}},
                   {{"translation", {1.5, 0.8, 0}},
                    {"rotation", testing::gltf_rotation(40, {1, 0, 1})},
                    {"scale", {1, 1.5, 1}}},
                   {{"translation", {-0.4, 0.2, 0.7}}, {"rotation", testing::gltf_rotation(-25, {0, 1, 1})}}}},
        ChainCase{"MirroredGrandchildOfAMirroredChild",
                  {{{"rotation", testing::gltf_rotation(30, {0, 1, 0})}, {"scale", {-1, 1, 1}}},
                   {{"translation", {1.5, 0.8, 0}},
                    {"rotation", testing::gltf_rotation(50, {1, 0, 0})},
                    {"scale", {1, -1, 1}}},
                   {{"translation", {0.3, -0.6, 0.9}},
                    {"rotation", testing::gltf_rotation(20, {0, 0, 1})},
                    {"scale", {1.5, 1.5, 1.5}}}}},
        ChainCase{"MirrorAndStretchTwoLevelsUp",
                  {{{"translation", {0, 1, 0}}, {"scale", {-2, 1, 1}}},
                   {{"translation", {1.5, 0.8, 0}}, {"rotation", testing::gltf_rotation(70, {0, 0, 1})}},
                   {{"translation", {0.5, 0.5, -1}},
                    {"rotation", testing::gltf_rotation(35, {1, 1, 0})},
                    {"scale", {1, 1, -1}}}}}),
    [](const ::testing::TestParamInfo<ChainCase>& param) { return std::string(param.param.name); });

// A mirror written as a node matrix imports as the same node written as TRS:
// the same entity transforms and the same vertices.
TEST_F(AssetLoaderTest, AMirroringMatrixImportsAsItsTrsEqual) {
  const testing::GltfBox box = testing::gltf_box(true);
  const std::vector<Json> trs = {
      {{"translation", {1, -2, 0.5}}, {"rotation", testing::gltf_rotation(60, {1, 1, 0})}, {"scale", {1, -1, 1}}},
      {{"translation", {1.5, 0.8, 0}}, {"rotation", testing::gltf_rotation(20, {0, 0, 1})}}};
  Json document = chain_document(trs, box);
  const auto first = static_cast<foundation::Entity>(repository_.node_components.size());
  std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  testing::gltf_write_as_matrix(document["nodes"][0]);
  const auto second = static_cast<foundation::Entity>(repository_.node_components.size());
  output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  for (foundation::Entity n = 0; n < 2; ++n) {
    const auto& a = Repository::get_component(repository_.transform_components, first + n);
    const auto& b = Repository::get_component(repository_.transform_components, second + n);
    EXPECT_LT(glm::length(a.position - b.position), 1e-5f) << "node " << n;
    EXPECT_GT(std::abs(glm::dot(a.rotation, b.rotation)), 1.0f - 1e-6f) << "node " << n;
    EXPECT_NEAR(a.scale, b.scale, 1e-6f) << "node " << n;
    testing::expect_box_where_matrix_puts_it(repository_, second + n, testing::gltf_world_matrix(document, n), true,
                                             "matrix node " + std::to_string(n));
  }
}

// A camera under mirrors looks along its node's -z through the whole matrix,
// with its node's +y up, from its node's origin.
TEST_F(AssetLoaderTest, ACameraUnderMirrorsLooksAlongItsNodesMinusZ) {
  const Json document = {
      {"cameras", {{{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}}}}}},
      {"nodes",
       {{{"translation", {2, 1, 0}},
         {"rotation", testing::gltf_rotation(45, {0, 1, 0})},
         {"scale", {1, 1, -1}},
         {"children", {1}}},
        {{"translation", {0, 0.5, 3}},
         {"rotation", testing::gltf_rotation(-20, {1, 0, 0})},
         {"scale", {-1, 1, 1}},
         {"children", {2}}},
        {{"translation", {0.5, 0, 1}}, {"rotation", testing::gltf_rotation(30, {0, 1, 0})}, {"camera", 0}}}},
      {"scenes", {{{"nodes", {0}}}}}};
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  const foundation::Entity camera = entity_offset + 2;
  ASSERT_NE(repository_.camera_components.find(camera), nullptr);
  const glm::dmat4 matrix = testing::gltf_world_matrix(document, 2);
  const foundation::TransformComponent world = application::node_world_transform(repository_, camera);
  const auto expect_near = [](glm::dvec3 actual, glm::dvec3 expected, const char* what) {
    EXPECT_LT(glm::length(actual - expected), 1e-5)
        << what << ": " << actual.x << ", " << actual.y << ", " << actual.z << " for " << expected.x << ", "
        << expected.y << ", " << expected.z;
  };
  expect_near(glm::dvec3(world.position), testing::gltf_point(matrix, glm::dvec3(0)), "position");
  expect_near(glm::dvec3(world.rotation * glm::vec3(0, 0, -1)), testing::gltf_direction(matrix, {0, 0, -1}), "forward");
  expect_near(glm::dvec3(world.rotation * glm::vec3(0, 1, 0)), testing::gltf_direction(matrix, {0, 1, 0}), "up");
}

// An animation played on and below mirrors and a stretch keeps what the
// file's matrices say at every sampled time: keys at 0 and 1 s, sampled at
// 0.5 and 0.75 s (the rotation keys turn 90 degrees about one axis, so the
// file's node at time t turns 90 t degrees about it, and moves linearly).
// A node scaled (-1, -1, 1) with identity rotation keys had its child right
// for two frames, then the keys overwrote the half turn the reader had folded
// into its rotation, and the child flipped.
struct AnimatedCase {
  const char* name;
  std::vector<Json> nodes;
  std::size_t animated;  // the node the keys move
  glm::dvec3 axis;       // of the rotation keys; zero for identity keys
  glm::dvec3 from, to;   // translation keys
};

void PrintTo(const AnimatedCase& c, std::ostream* os) { *os << c.name; }

class AnimatedChainImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<AnimatedCase> {};

TEST_P(AnimatedChainImportTest, AnimatedBoxesStayWhereTheFilesMatricesPutThem) {
  const AnimatedCase& c = GetParam();
  testing::GltfBox box = testing::gltf_box(true);
  const std::size_t animated = c.animated;
  const auto quarter_turn = [&](double t) {
    return glm::length(c.axis) > 0.0 ? testing::gltf_rotation(90.0 * t, c.axis) : Json::array({0, 0, 0, 1});
  };
  const auto translation_at = [&](double t) {
    const glm::dvec3 p = glm::mix(c.from, c.to, t);
    return Json::array({p.x, p.y, p.z});
  };
  // Times, translations and rotations at 0 and 1 s, after the box's bytes.
  std::vector<std::uint8_t>& bytes = box.bytes;
  const auto add = [&](const std::vector<float>& values, const char* type) {
    const std::size_t offset = bytes.size();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
    bytes.insert(bytes.end(), begin, begin + values.size() * sizeof(float));
    box.buffer_views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
    const std::size_t count = values.size() / (type[0] == 'S' ? 1 : type[3] - '0');
    box.accessors.push_back(
        {{"bufferView", box.buffer_views.size() - 1}, {"componentType", 5126}, {"count", count}, {"type", type}});
    if (type[0] == 'S') {
      box.accessors.back()["min"] = {0};
      box.accessors.back()["max"] = {1};
    }
    return box.accessors.size() - 1;
  };
  const Json r0 = quarter_turn(0), r1 = quarter_turn(1), t0 = translation_at(0), t1 = translation_at(1);
  const std::size_t times = add({0.0f, 1.0f}, "SCALAR");
  const std::size_t translations = add({t0[0].get<float>(), t0[1].get<float>(), t0[2].get<float>(), t1[0].get<float>(),
                                        t1[1].get<float>(), t1[2].get<float>()},
                                       "VEC3");
  std::vector<float> rotations;
  for (const Json* r : {&r0, &r1}) {
    for (int i = 0; i < 4; ++i) rotations.push_back((*r)[i].get<float>());
  }
  const std::size_t turns = add(rotations, "VEC4");

  std::vector<Json> nodes = c.nodes;
  nodes[animated]["translation"] = t0;
  nodes[animated]["rotation"] = r0;
  Json document = chain_document(nodes, box);
  document["animations"] = {
      {{"samplers", {{{"input", times}, {"output", translations}}, {{"input", times}, {"output", turns}}}},
       {"channels",
        {{{"sampler", 0}, {"target", {{"node", animated}, {"path", "translation"}}}},
         {{"sampler", 1}, {"target", {{"node", animated}, {"path", "rotation"}}}}}}}};
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  application::AnimationSystem animation;
  animation.init(nullptr, nullptr, &repository_, nullptr);
  for (int i = 0; i < 2; ++i) animation.update(0.25f, foundation::UserInput{}, 1.0f);  // playback starts after these
  for (const double t : {0.25, 0.5, 0.75}) {
    animation.update(0.25f, foundation::UserInput{}, 1.0f);
    if (t < 0.5) continue;
    Json at_time = document;
    at_time["nodes"][animated]["translation"] = translation_at(t);
    at_time["nodes"][animated]["rotation"] = quarter_turn(t);
    for (std::size_t n = animated; n < nodes.size(); ++n) {
      testing::expect_box_where_matrix_puts_it(
          repository_, entity_offset + static_cast<foundation::Entity>(n), testing::gltf_world_matrix(at_time, n), true,
          std::string(c.name) + " node " + std::to_string(n) + " at " + std::to_string(t) + " s");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parents, AnimatedChainImportTest,
    ::testing::Values(
        AnimatedCase{"HalfTurnedParentWithIdentityKeys",
                     {{{"scale", {-1, -1, 1}}}, kChildAt},
                     0,
                     glm::dvec3(0.0),
                     {0, 0, 0},
                     {0, 0, 0}},
        AnimatedCase{"TurningMirroredParent",
                     {{{"scale", {-1, 1, 1}}},
                      {{"translation", {1.5, 0.8, 0}}, {"rotation", testing::gltf_rotation(30, {0, 1, 0})}}},
                     0,
                     {0, 0, 1},
                     {0, 0, 0},
                     {0, 1, 0}},
        AnimatedCase{"TurningChildOfAMirroredParent",
                     {{{"rotation", testing::gltf_rotation(30, {0, 1, 0})}, {"scale", {-1, 1, 1}}}, {}},
                     1,
                     {0, 0, 1},
                     {1.5, 0.8, 0},
                     {1.5, 0.8, 2}},
        AnimatedCase{
            "TurningGrandchildOfMirrors",
            {{{"translation", {0, 1, 0}}, {"scale", {1, 1, -1}}},
             {{"translation", {1, 0, 0}}, {"rotation", testing::gltf_rotation(40, {1, 0, 0})}, {"scale", {-1, 1, 1}}},
             {}},
            2,
            {0, 1, 1},
            {0.5, 0, 1},
            {-0.5, 1, 0}},
        AnimatedCase{"MovingChildOfAStretchedParent",
                     {{{"rotation", testing::gltf_rotation(20, {0, 0, 1})}, {"scale", {2, 1, 1}}}, {}},
                     1,
                     glm::dvec3(0.0),
                     {1.5, 0.8, 0},
                     {0, 1, 2}}),
    [](const ::testing::TestParamInfo<AnimatedCase>& param) { return std::string(param.param.name); });

// Normals follow the inverse of a map: a 45-degree slope stretched four times
// along x, or along a turned axis, stays perpendicular to its moved surface.
TEST(MeshMapTest, NormalsStayPerpendicularToTheMovedSurface) {
  const glm::mat3 turn = glm::mat3_cast(glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f))));
  const glm::mat3 stretch(glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(0.0f, 0.0f, 0.5f));
  for (const glm::mat3& map : {stretch, glm::transpose(turn) * stretch * turn}) {
    std::vector<application::Vertex> vertices(1);
    vertices[0].normal = glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));  // the plane x + y = const
    vertices[0].tangent = glm::vec4(glm::normalize(glm::vec3(1.0f, -1.0f, 0.0f)), 1.0f);
    std::vector<std::uint32_t> indices;
    application::apply_mesh_map(map, vertices, indices);
    for (const glm::vec3 in_plane : {glm::vec3(1.0f, -1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f)}) {
      EXPECT_NEAR(glm::dot(vertices[0].normal, glm::normalize(map * in_plane)), 0.0f, 1e-6f);
    }
    EXPECT_NEAR(glm::length(vertices[0].normal), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::dot(glm::vec3(vertices[0].tangent), glm::normalize(map * glm::vec3(1.0f, -1.0f, 0.0f))), 1.0f,
                1e-6f);
    EXPECT_EQ(vertices[0].tangent.w, 1.0f);
  }
}

}  // namespace
}  // namespace velmora
