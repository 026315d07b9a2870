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

#include "application/import/node_scale.hpp"
#include "application/scene/node_world_transform.hpp"
#include "application/scene/transform_system.hpp"
#include "foundation/user_input.hpp"
#include "parse/asset_loader_fixture.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_node_matrix.hpp"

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
    const glm::mat4 matrix = testing::gltf_world_matrix(document, n);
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
    const glm::mat4 matrix = testing::gltf_local_matrix(document["nodes"][n]);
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

glm::vec3 unpacked(const std::uint8_t* bytes) {
  return glm::vec3(bytes[0], bytes[1], bytes[2]) * (1.0f / 127.5f) + (0.5f / 127.5f - 1.0f);
}

struct MirrorCase {
  const char* name;
  glm::vec3 scale;
  bool with_normals;
  bool as_matrix = false;  // the box node written as its matrix
  glm::vec3 carrier_scale{2.0f};  // the box's parent's scale
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

class MirroringScaleImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<MirrorCase> {};

// A box under a node scaled (-1, -1, 1) (a half turn, as exporters write
// one), (-1, 1, 1) and (-1, -1, -1) (mirrors), below a turned, moved and
// uniformly scaled parent; mirrors also as node matrices; and a box under a
// parent that is itself half turned by its scale, which its child must
// follow. After the transform system has composed the world transforms, every
// corner lies where the file's node matrices put it, every triangle is
// counter-clockwise seen from outside (front-facing) and its normals point
// outward, and the tangent frame keeps the file's bitangent.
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
  if (c.as_matrix) {
    // The same node as a matrix, which the reader decomposes into a turn and a negative scale.
    Json& node = document["nodes"][1];
    const glm::mat4 matrix = testing::gltf_local_matrix(node);
    node.erase("translation");
    node.erase("scale");
    node["matrix"] = Json::array();
    for (int i = 0; i < 16; ++i) node["matrix"].push_back(matrix[i / 4][i % 4]);
  }
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  application::TransformSystem transforms;
  transforms.init(nullptr, nullptr, &repository_, nullptr);
  transforms.update(0.0f, foundation::UserInput{}, 1.0f);
  const foundation::Entity entity = entity_offset + 1;
  const foundation::TransformComponent& local = Repository::get_component(repository_.transform_components, entity);
  foundation::TransformComponent parent;
  parent.position = local.parent_position;
  parent.rotation = local.parent_rotation;
  parent.scale = local.parent_scale;
  const foundation::TransformComponent world = application::TransformSystem::compose(parent, local);
  EXPECT_GT(world.scale, 0.0f);

  const glm::mat4 matrix = testing::gltf_world_matrix(document, 1);
  const glm::mat4 to_file = glm::inverse(matrix);
  const glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(matrix)));
  std::vector<bool> corner_reached(8, false);
  int triangles = 0;
  const foundation::Mesh& mesh =
      repository_.meshes.at(Repository::get_component(repository_.mesh_components, entity).mesh);
  for (const foundation::MeshSurface& surface : mesh.surfaces) {
    for (std::uint32_t i = 0; i + 2 < surface.index_count; i += 3, ++triangles) {
      glm::vec3 w[3], in_file[3];
      const foundation::GpuVertexData* data[3];
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t index = repository_.indices.at(surface.first_index + i + k);
        w[k] = to_world(world, repository_.vertex_positions.at(index).position);
        data[k] = &repository_.vertex_data.at(index);
        in_file[k] = glm::vec3(to_file * glm::vec4(w[k], 1.0f));
        // A corner of the file's box, where the file's matrix puts it.
        int corner = 0;
        for (int axis = 0; axis < 3; ++axis) {
          const bool high = std::abs(in_file[k][axis] - testing::kBoxHigh[axis]) < 1e-4f;
          EXPECT_TRUE(high || std::abs(in_file[k][axis] - testing::kBoxLow[axis]) < 1e-4f)
              << c.name << ": a vertex off the box's corners, axis " << axis << " at " << in_file[k][axis];
          corner |= high ? 1 << axis : 0;
        }
        corner_reached[static_cast<std::size_t>(corner)] = true;
      }
      // The face the triangle lies on, and its outward normal in the world.
      glm::vec3 face(0.0f);
      for (int axis = 0; axis < 3; ++axis) {
        const auto on = [&](float plane) {
          return std::all_of(std::begin(in_file), std::end(in_file),
                             [&](const glm::vec3& p) { return std::abs(p[axis] - plane) < 1e-4f; });
        };
        if (on(testing::kBoxLow[axis])) face[axis] = -1.0f;
        if (on(testing::kBoxHigh[axis])) face[axis] = 1.0f;
      }
      ASSERT_NEAR(glm::length(face), 1.0f, 1e-6f) << c.name << ": a triangle across the box";
      const glm::vec3 outward = glm::normalize(normal_matrix * face);
      const std::string what = std::string(c.name) + " face " + std::to_string(face.x) + ", " + std::to_string(face.y) +
                               ", " + std::to_string(face.z);
      EXPECT_GT(glm::dot(glm::normalize(glm::cross(w[1] - w[0], w[2] - w[0])), outward), 0.999f)
          << what << ": clockwise seen from outside";
      for (int k = 0; k < 3; ++k) {
        const glm::vec3 normal = world.rotation * unpacked(data[k]->normal);
        EXPECT_GT(glm::dot(normal, outward), 0.99f) << what << ": the normal points inward";
        if (!c.with_normals) continue;
        // The file's tangent runs along the face's u edge with w = +1, so its
        // bitangent is cross(normal, u); both are directions on the surface
        // and move with the matrix.
        const glm::vec3 u = testing::box_face_u(face);
        const glm::vec3 tangent_expected = glm::normalize(glm::mat3(matrix) * u);
        const glm::vec3 bitangent_expected = glm::normalize(glm::mat3(matrix) * glm::cross(face, u));
        const glm::vec3 tangent = glm::normalize(world.rotation * unpacked(data[k]->tangent));
        const float handedness = data[k]->tangent[3] >= 128 ? 1.0f : -1.0f;
        EXPECT_GT(glm::dot(tangent, tangent_expected), 0.99f) << what << ": tangent";
        EXPECT_GT(glm::dot(handedness * glm::cross(normal, tangent), bitangent_expected), 0.98f)
            << what << ": bitangent (handedness " << handedness << ")";
      }
    }
  }
  EXPECT_EQ(triangles, 12) << c.name;
  EXPECT_EQ(std::count(corner_reached.begin(), corner_reached.end(), true), 8) << c.name;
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

// Normals follow the inverse of a per-axis stretch: a 45-degree slope
// stretched four times along x stays perpendicular to its stretched surface.
TEST(NodeScaleTest, NormalsStayPerpendicularToTheStretchedSurfaceAndUniformScalesLeaveNothing) {
  EXPECT_FALSE(application::residual_node_scale(glm::vec3(2.0f)).has_value());
  // A half turn keeps its size: the entity takes 1, the vertices the turn.
  EXPECT_FLOAT_EQ(application::uniform_node_scale(glm::vec3(-1.0f, -1.0f, 1.0f)), 1.0f);
  EXPECT_EQ(application::residual_node_scale(glm::vec3(-1.0f, -1.0f, 1.0f)), glm::vec3(-1.0f, -1.0f, 1.0f));
  EXPECT_FALSE(application::residual_node_scale(glm::vec3(0.0f)).has_value());  // nothing to divide out
  const std::optional<glm::vec3> residual = application::residual_node_scale(glm::vec3(8.0f, 2.0f, 2.0f));
  ASSERT_TRUE(residual.has_value());
  EXPECT_FLOAT_EQ(application::uniform_node_scale(glm::vec3(8.0f, 2.0f, 2.0f)), 4.0f);

  std::vector<application::Vertex> vertices(1);
  vertices[0].normal = glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));  // the plane x + y = const
  vertices[0].tangent = glm::vec4(glm::normalize(glm::vec3(1.0f, -1.0f, 0.0f)), 1.0f);
  std::vector<std::uint32_t> indices;
  application::apply_residual_scale(*residual, vertices, indices);
  const glm::vec3 slope = glm::normalize(glm::vec3(1.0f, -1.0f, 0.0f) * *residual);  // a line in the plane, stretched
  EXPECT_NEAR(glm::dot(vertices[0].normal, slope), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::length(vertices[0].normal), 1.0f, 1e-6f);
  EXPECT_NEAR(glm::dot(glm::vec3(vertices[0].tangent), slope), 1.0f, 1e-6f);
  EXPECT_EQ(vertices[0].tangent.w, 1.0f);
}

}  // namespace
}  // namespace velmora
