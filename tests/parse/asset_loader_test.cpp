/*
 * Imports glTF files into a component store and checks what lands there. The shipped models and
 * the validator inputs are each loaded into a new store, whose contents are compared with counts
 * taken straight from the file's JSON and then checked for indices that stay in range. The other
 * tests mostly use the fixture's store, where entity 0 is the root, so node n of the first file
 * loaded becomes entity n + 1 unless entities were added before. Small documents built from JSON
 * and buffer bytes cover lights, cameras, accessor layouts and extreme coordinates. The last test
 * skips parsing of names and rewrites the stored materials before it asks the loader for
 * colliders.
 */
#include "application/import/asset_loader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "application/scene/component_factory.hpp"
#include "foundation/repository.hpp"
#include "parse/asset_loader_fixture.hpp"
#include "support/recording_resource_allocator.hpp"

namespace velmora {
namespace {

// Both functions below fill this by position, and the fields share one type, so a changed field
// order would mix up the counts without a compile error.
struct Counts {
  std::size_t nodes, meshes, surfaces, lights, cameras;
};

// Reads the totals from the store. The node count includes the root, which no file holds, so
// callers compare it with the file's count plus one.
Counts counts_of(Repository& r) {
  std::size_t surfaces = 0;
  for (const auto& mesh : r.meshes) surfaces += mesh.surfaces.size();
  return {r.node_components.size(), r.meshes.size(), surfaces, r.light_components.size(), r.camera_components.size()};
}

// What the file holds, read from its JSON directly.
Counts expected_counts(const fs::path& path) {
  // Binary mode keeps the bytes of a .glb as they are; the same read serves the text form.
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A binary glTF starts with a 12-byte header, then the first chunk's length at byte 12, its type
  // at byte 16 and its JSON at byte 20. The JSON is cut out here so that both forms go through the
  // same parse.
  if (text.compare(0, 4, "glTF") == 0) {
    std::uint32_t length;
    // Copied rather than cast, because the text buffer promises no alignment for a 32-bit read.
    // The format stores the length in little-endian order, which the copy takes over unchanged.
    std::memcpy(&length, text.data() + 12, 4);
    text = text.substr(20, length);
  }
  // Throws on malformed text, so the validator test calls this function only for files the loader
  // did not refuse.
  const Json document = Json::parse(text);
  Counts c{0, 0, 0, 0, 0};
  for (const auto& node : document.value("nodes", Json::array())) {
    ++c.nodes;
    // The bool adds 0 or 1. This counts nodes that refer to a camera, not entries of the file's
    // camera list, because each such node gets a component of its own.
    c.cameras += node.contains("camera");
    // The first test guards the second: operator[] on a const json must not be given a missing
    // key.
    c.lights += node.contains("extensions") && node["extensions"].contains("KHR_lights_punctual");
  }
  for (const auto& mesh : document.value("meshes", Json::array())) {
    ++c.meshes;
    // A mesh of a validator input may lack its primitives: a const json's
    // operator[] on a missing key reads past the end of its map.
    const auto primitives = mesh.is_object() ? mesh.find("primitives") : mesh.end();
    if (primitives != mesh.end()) c.surfaces += primitives->size();
  }
  return c;
}

// What every import leaves: mesh components naming stored meshes, surfaces
// whose indices lie in the index buffer and in their own vertex range, and
// every node under the root.
void expect_consistent_store(Repository& repository, const std::string& label) {
  // Mesh numbers are positions in the store's mesh list, so the list's size is the first invalid
  // one.
  for (auto& [entity, mesh] : repository.mesh_components) EXPECT_LT(mesh.mesh, repository.meshes.size()) << label;
  for (const auto& mesh : repository.meshes) {
    for (const auto& s : mesh.surfaces) {
      // These two are ASSERTs because the loop below reads through the ranges. A failure leaves
      // only this function, and the calling test goes on with its next file.
      ASSERT_LE(s.first_index + s.index_count, repository.indices.size()) << label;
      ASSERT_LE(s.vertex_offset + s.vertex_count, repository.vertex_positions.size()) << label;
      for (std::uint32_t i = 0; i < s.index_count; ++i) {
        // Stored indices are absolute: they already include the surface's vertex offset. A surface
        // with offset 100 and 4 vertices may use 100 to 103 only.
        EXPECT_GE(repository.indices[s.first_index + i], s.vertex_offset) << label;
        EXPECT_LT(repository.indices[s.first_index + i], s.vertex_offset + s.vertex_count) << label;
      }
    }
  }
  for (auto& [entity, node] : repository.node_components) {
    // Entity 0 is the root, the one node that has no parent.
    if (entity != 0) {
      EXPECT_NE(node.parent, foundation::no_entity) << label << " node " << entity;
    }
  }
}

TEST_F(AssetLoaderTest, EveryShippedModelImportsWithTheCountsItHolds) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kModels)) {
    const auto extension = entry.path().extension();
    if (extension == ".gltf" || extension == ".glb") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the files run, and fail, in the same
  // order on every machine.
  std::sort(files.begin(), files.end());
  // Without a lower bound, an empty or partly copied model folder would let the loop below pass
  // while checking little or nothing.
  ASSERT_GE(files.size(), 40u);
  for (const auto& file : files) {
    // Each file gets its own store, root and loader instead of the fixture's, so counts start from
    // one node and indices are not shifted by earlier files.
    Repository repository;
    application::ComponentFactory factory(&repository);
    factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    testing::RecordingResourceAllocator allocator;
    AssetLoader loader;
    loader.init(&allocator, &repository, &factory);
    ::testing::internal::CaptureStdout();
    loader.load_gltf(file);
    const std::string output = ::testing::internal::GetCapturedStdout();
    const Counts expected = expected_counts(file);
    const Counts actual = counts_of(repository);
    // The extra node is the root created above. The captured output is added to the message so
    // that a failure shows what the loader printed.
    EXPECT_EQ(actual.nodes, expected.nodes + 1) << file.string() << output;
    EXPECT_EQ(actual.meshes, expected.meshes) << file.string();
    EXPECT_EQ(actual.surfaces, expected.surfaces) << file.string();
    EXPECT_EQ(actual.lights, expected.lights) << file.string();
    EXPECT_EQ(actual.cameras, expected.cameras) << file.string();
    expect_consistent_store(repository, file.string());
  }
}

TEST_F(AssetLoaderTest, EveryValidatorInputImportsOrFailsWithTheMessageAndChangesNothing) {
  for (const auto& entry : fs::recursive_directory_iterator(kInvalid)) {
    const auto extension = entry.path().extension();
    if (extension != ".gltf" && extension != ".glb") continue;
    Repository repository;
    application::ComponentFactory factory(&repository);
    factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    testing::RecordingResourceAllocator allocator;
    AssetLoader loader;
    loader.init(&allocator, &repository, &factory);
    ::testing::internal::CaptureStdout();
    loader.load_gltf(entry.path());
    const std::string output = ::testing::internal::GetCapturedStdout();
    // The printed message decides which set of checks applies, so this text must match the
    // loader's wording exactly.
    if (output.find("Failed to load glTF: ") != std::string::npos) {
      // Only the root is left: a refused file must not leave part of its nodes, meshes or vertices
      // behind.
      EXPECT_EQ(repository.node_components.size(), 1u) << entry.path().string();
      EXPECT_TRUE(repository.meshes.empty() && repository.vertex_positions.empty()) << entry.path().string();
    } else {
      // Imported: every node and mesh of the file, in a store that holds together.
      const Counts expected = expected_counts(entry.path());
      const Counts actual = counts_of(repository);
      // Surfaces are not compared here, since the loader drops primitives it cannot use, such as
      // those without positions, while the JSON count includes them.
      EXPECT_EQ(actual.nodes, expected.nodes + 1) << entry.path().string() << output;
      EXPECT_EQ(actual.meshes, expected.meshes) << entry.path().string();
      expect_consistent_store(repository, entry.path().string());
    }
  }
}

TEST_F(AssetLoaderTest, AFailedParseLeavesTheStoreAsItWas) {
  // The three failing loads run one after another on the fixture's store, and the checks at the
  // end cover what all of them left behind.
  const std::string loop = load(kInvalid / "base" / "node" / "node_loop.gltf");
  EXPECT_NE(loop.find("Failed to load glTF: 9\n"), std::string::npos) << loop;
  const std::string later = load(kInvalid / "base" / "asset" / "min_version_invalid.gltf");
  EXPECT_NE(later.find("Failed to load glTF: 15\n"
                       "The file needs glTF 2.1 or later (asset.minVersion); this reader reads glTF 2.0\n"),
            std::string::npos)
      << later;
  // A file that cannot be read gives a different message, with the path in place of a number.
  const std::string missing = load(dir_ / "absent.gltf");
  EXPECT_NE(missing.find("Failed to load file data from path: " + (dir_ / "absent.gltf").string() + "\n"),
            std::string::npos);
  EXPECT_EQ(repository_.node_components.size(), 1u);
  EXPECT_TRUE(repository_.meshes.empty());
  EXPECT_TRUE(repository_.light_view_projections.empty());
}

TEST_F(AssetLoaderTest, ASecondFileShiftsEntityMeshAndMaterialIndices) {
  // Fills the store first so that file indices and store indices differ: with the root there are
  // entities 0 to 9, then meshes 0 to 2 and five materials.
  for (int i = 1; i < 10; ++i) factory_.create_entity("e", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  for (int i = 0; i < 3; ++i) factory_.create_mesh({}, "");
  repository_.materials.resize(5);
  repository_.textures.resize(4);
  load(kModels / "SimpleMeshes" / "glTF" / "SimpleMeshes.gltf");  // two nodes share mesh 0
  // Ten entities plus the file's two nodes, which become 10 and 11. Its mesh 0 becomes mesh 3,
  // after the three already stored.
  EXPECT_EQ(repository_.node_components.size(), 12u);
  EXPECT_EQ(Repository::get_component(repository_.node_components, 10).parent, 0u);
  EXPECT_EQ(Repository::get_component(repository_.mesh_components, 10).mesh, 3u);
  EXPECT_EQ(Repository::get_component(repository_.mesh_components, 11).mesh, 3u);
  load(kModels / "BoxTextured" / "glTF" / "BoxTextured.gltf");
  // The second file's nodes start at entity 12, so 13 is its node 1, the one with the mesh. That
  // mesh follows mesh 3 and becomes 4.
  const auto& box = Repository::get_component(repository_.mesh_components, 13);
  EXPECT_EQ(box.mesh, 4u);
  EXPECT_EQ(repository_.meshes[4].surfaces[0].material, 5u);  // material 0 of the file
  EXPECT_EQ(repository_.meshes[3].surfaces[0].material, 0u);  // no material: the default
}

TEST_F(AssetLoaderTest, NodesLightsAndCamerasBecomeComponents) {
  // In these nested braces, a list made up only of pairs that start with a string becomes an
  // object and any other list an array. The empty spot is spelled Json::object() because {} would
  // give null. Node n carries light n, so entity e is checked against light e - 1.
  const Json document = {
      {"extensions",
       {{"KHR_lights_punctual",
         {{"lights",
           {{{"type", "spot"}, {"color", {1, 0, 0}}, {"intensity", 2}, {"spot", Json::object()}},
            {{"type", "spot"}, {"spot", {{"innerConeAngle", 0.9}, {"outerConeAngle", 0.5}}}},
            {{"type", "spot"}, {"spot", {{"innerConeAngle", -0.2}}}},
            {{"type", "point"}},
            {{"type", "directional"}}}}}}}},
      {"cameras",
       {{{"type", "perspective"}, {"perspective", {{"yfov", 0.7}, {"znear", 0.1}}}},
        {{"type", "orthographic"}, {"orthographic", {{"xmag", 2}, {"ymag", 1}, {"znear", 0.5}, {"zfar", 9}}}}}},
      {"nodes",
       {{{"name", "a"},
         {"scale", {1, 2, 3}},
         {"children", {1}},
         {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}},
        {{"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}, {"camera", 0}},
        {{"extensions", {{"KHR_lights_punctual", {{"light", 2}}}}}, {"camera", 1}},
        {{"extensions", {{"KHR_lights_punctual", {{"light", 3}}}}}, {"translation", {1, 2, 3}}},
        {{"extensions", {{"KHR_lights_punctual", {{"light", 4}}}}}}}},
      {"scenes", {{{"nodes", {0}}}}}};
  const std::string output = load(write(document));
  // Stops here when nodes are missing, because the lines below look up entities 1 to 5.
  ASSERT_EQ(repository_.node_components.size(), 6u) << output << document.dump();
  auto& r = repository_;
  // A transform holds a single scale, so the node's (1, 2, 3) arrives as 2, which fits their mean.
  EXPECT_EQ(Repository::get_component(r.transform_components, 1).scale, 2.0f);
  // std::get throws when the light is of another kind, so a wrong type fails the test as well.
  const auto spot = [&](foundation::Entity e) {
    return std::get<foundation::SpotLight>(Repository::get_component(r.light_components, e).properties);
  };
  // Cones are stored as cosines. Light 0 gives no inner angle, which then counts as 0, and cos 0
  // is 1.
  EXPECT_FLOAT_EQ(spot(1).inner_cone_cos, 1.0f);
  EXPECT_FLOAT_EQ(spot(1).outer_cone_cos, std::cos(0.78525f));
  // -1 marks a light whose file gives no range.
  EXPECT_EQ(spot(1).range, -1.0f);
  EXPECT_EQ(Repository::get_component(r.light_components, 1).color, glm::vec3(1, 0, 0));
  // Light 1 has an inner angle of 0.9 and an outer one of 0.5. Both are kept as given; the loader
  // only prints the message checked below.
  EXPECT_FLOAT_EQ(spot(2).inner_cone_cos, std::cos(0.9f));
  EXPECT_FLOAT_EQ(spot(2).outer_cone_cos, std::cos(0.5f));
  EXPECT_NE(output.find("Outer cone angle is less than inner cone angle\n"), std::string::npos);
  EXPECT_FLOAT_EQ(spot(3).inner_cone_cos, 1.0f);  // -0.2 becomes 0
  EXPECT_EQ(std::get<foundation::PointLight>(Repository::get_component(r.light_components, 4).properties).range, -1.0f);
  EXPECT_EQ(Repository::get_component(r.transform_components, 4).position, glm::vec3(1, 2, 3));
  EXPECT_EQ(Repository::get_component(r.light_components, 5).type, foundation::LightType::Directional);

  const auto& perspective =
      std::get<foundation::PerspectiveProjection>(Repository::get_component(r.camera_components, 2).projection);
  EXPECT_FLOAT_EQ(perspective.fovy, 0.7f);
  // The file gives neither aspect ratio nor zfar, so this and the next line check the loader's
  // defaults.
  EXPECT_EQ(perspective.aspect_ratio, 1.0f);
  EXPECT_EQ(perspective.far, 1000.0f);
  const auto& ortho =
      std::get<foundation::OrthographicProjection>(Repository::get_component(r.camera_components, 3).projection);
  // The magnifications are half extents: xmag 2 gives -2 to 2, and ymag 1 gives -1 to 1.
  EXPECT_EQ(ortho.left, -2.0f);
  EXPECT_EQ(ortho.right, 2.0f);
  EXPECT_EQ(ortho.bottom, -1.0f);
  EXPECT_EQ(ortho.top, 1.0f);

  // Node 1 is node 0's child; every other node, in a scene or not, goes under the root.
  EXPECT_EQ(Repository::get_component(r.node_components, 2).parent, 1u);
  // Child numbers are shifted like all node numbers: the file's child 1 is entity 2.
  EXPECT_EQ(Repository::get_component(r.node_components, 1).children, (std::vector<foundation::Entity>{2}));
  // The scene lists only node 0, yet nodes 2 to 4 arrive too, as entities 3 to 5. Entity 2 is
  // missing here because it hangs under entity 1.
  EXPECT_EQ(Repository::get_component(r.node_components, 0).children, (std::vector<foundation::Entity>{1, 3, 4, 5}));
}

TEST_F(AssetLoaderTest, AMatrixNodeArrivesDecomposed) {
  load(kModels / "Box" / "glTF" / "Box.gltf");  // node 0: a matrix turning y up into z up
  const auto& transform = Repository::get_component(repository_.transform_components, 1);
  EXPECT_FLOAT_EQ(transform.scale, 1.0f);
  // A rotation keeps length, so a z part of 1 means the y axis now lies wholly along z. The
  // absolute value accepts either direction.
  const glm::vec3 y = transform.rotation * glm::vec3(0, 1, 0);
  EXPECT_NEAR(std::abs(y.z), 1.0f, 1e-5f);
}

// Three triangles' worth of layout cases for one primitive.
TEST_F(AssetLoaderTest, PrimitivesReadEveryLayoutTheSameWay) {
  // append pads each block to a multiple of four, so the six index bytes at 48 take up eight and
  // the next block starts at 56. The buffer views below repeat these offsets by hand and must
  // change together with the blocks.
  std::vector<std::uint8_t> bytes;
  append<float>(bytes, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});     // 0: positions, 4 vertices
  append<std::uint8_t>(bytes, {0, 1, 2, 2, 1, 3});                // 48: u8 indices
  append<std::uint32_t>(bytes, {0, 1, 2, 2, 1, 3});               // 56: u32 indices
  append<std::uint8_t>(bytes, {255, 0, 0, 255, 255, 255, 0, 0});  // 80: normalised u8 uvs
  append<std::uint8_t>(bytes, {0, 1});                            // 88: two indices only
  // The last accessor reads the position bytes as three VEC4, which fills the same 48 bytes, so
  // the mismatched NORMAL stays inside its view. Of the four primitives, the first has no
  // material, the second uses material 2, and the last two are unusable.
  const Json document = {
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
        {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 6}},
        {{"buffer", 0}, {"byteOffset", 56}, {"byteLength", 24}},
        {{"buffer", 0}, {"byteOffset", 80}, {"byteLength", 8}},
        {{"buffer", 0}, {"byteOffset", 88}, {"byteLength", 2}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 4}},
        {{"bufferView", 1}, {"componentType", 5121}, {"type", "SCALAR"}, {"count", 6}},
        {{"bufferView", 2}, {"componentType", 5125}, {"type", "SCALAR"}, {"count", 6}},
        {{"bufferView", 3}, {"componentType", 5121}, {"type", "VEC2"}, {"count", 4}, {"normalized", true}},
        {{"bufferView", 4}, {"componentType", 5121}, {"type", "SCALAR"}, {"count", 2}},
        {{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC4"}, {"count", 3}}}},
      {"materials", {{{"name", "a"}}, {{"name", "b"}}, {{"name", "c"}}}},
      {"meshes",
       {{{"primitives",
          {{{"attributes", {{"NORMAL", 5}, {"POSITION", 0}}}, {"indices", 1}},
           {{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 3}}}, {"indices", 2}, {"material", 2}},
           {{"attributes", {{"POSITION", 0}}}, {"indices", 4}},
           {{"attributes", {{"TEXCOORD_0", 3}}}, {"indices", 2}}}}}}},
      {"nodes", {{{"mesh", 0}}}}};
  // Existing entries make the shifts visible: the file's material 2 becomes 6 + 2 = 8, and its
  // first vertex becomes 100. Positions and vertex data grow together because one vertex number
  // indexes both.
  repository_.materials.resize(6);
  repository_.vertex_positions.resize(100);
  repository_.vertex_data.resize(100);
  load(write(document, bytes));
  ASSERT_EQ(repository_.meshes.size(), 1u);
  const auto& surfaces = repository_.meshes[0].surfaces;
  ASSERT_EQ(surfaces.size(), 2u);  // two indices or no POSITION: no surface
  EXPECT_EQ(surfaces[0].material, 0u);
  EXPECT_EQ(surfaces[1].material, 8u);
  EXPECT_EQ(surfaces[0].vertex_offset, 100u);
  // The index buffer was empty before the load, so its first six entries belong to surface 0. A
  // multiset compares the values without fixing the order of triangles or corners.
  std::multiset<std::uint32_t> first(repository_.indices.begin(), repository_.indices.begin() + 6);
  EXPECT_EQ(first, (std::multiset<std::uint32_t>{100, 101, 101, 102, 102, 103}));
  // A mismatched NORMAL accessor (VEC4) leaves the normal zero: bytes 127, 127, 127.
  const auto& attributes = repository_.vertex_data[100];
  EXPECT_EQ(attributes.normal[0], 127);
  EXPECT_EQ(attributes.normal[2], 127);
  // u8 and u32 indices give the same triangles.
  std::multiset<std::uint32_t> second;
  // Surface 1 has its own copy of the four vertices, starting at 104, so taking off 4 brings its
  // indices back to surface 0's 100 to 103.
  for (std::uint32_t i = 0; i < 6; ++i) second.insert(repository_.indices[surfaces[1].first_index + i] - 4);
  EXPECT_EQ(second, first);
  // Normalised u8 texture coordinates: 255 is 1.0 (half 0x3C00).
  std::set<std::uint16_t> us;
  // Only u is collected. The four corners hold 255, 0, 255 and 0, and the set reduces them to two
  // values.
  for (std::uint32_t k = 0; k < 4; ++k) us.insert(repository_.vertex_data[surfaces[1].vertex_offset + k].uv[0]);
  EXPECT_EQ(us, (std::set<std::uint16_t>{0x0000, 0x3C00}));
}

// A unit quad and a third triangle whose corners are hostile. NaN and infinite
// coordinates (which glTF forbids) refuse the file; far-out finite ones, whose
// cross products overflow single precision, import with their meshlets. Either
// used to abort inside the meshlet bounds.
TEST_F(AssetLoaderTest, HostilePositionsAreRefusedOrImportedWithoutAborting) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 9> third;  // the third triangle's corners
    bool imports;
  };
  // Each third triangle starts at (1, 1, 0), the corner that completes the quad. In the fourth
  // case the edges are about 1e20 long, so their product of about 1e40 exceeds the float limit of
  // about 3.4e38 although each coordinate is finite.
  const std::vector<Case> cases = {
      {{1, 1, 0, 2, 2, nan, 3, 2, 0}, false},
      {{1, 1, 0, 2, 2, inf, 3, 2, 0}, false},
      {{1, 1, 0, -inf, 2, 0, 3, 2, 0}, false},
      {{1, 1, 0, 1e20f, 0, 0, 1e20f, 1e20f, 1e19f}, true},
      {{1, 1, 0, 3e38f, 0, 0, 3e38f, 3e38f, 3e37f}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    append<float>(bytes, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    // The corners travel as raw float bytes in the buffer, since JSON has no way to write NaN or
    // infinity.
    append<float>(bytes, {c.third[0], c.third[1], c.third[2], c.third[3], c.third[4], c.third[5], c.third[6],
                          c.third[7], c.third[8]});
    // Triangles 0 1 2 and 1 3 2 form the quad, and 3 4 5 is the third. Nine 16-bit indices are 18
    // bytes; the padding after them is not part of the view.
    append<std::uint16_t>(bytes, {0, 1, 2, 1, 3, 2, 3, 4, 5});
    const Json document = {
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 72}},
          {{"buffer", 0}, {"byteOffset", 72}, {"byteLength", 18}}}},
        {"accessors",
         {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 6}},
          {{"bufferView", 1}, {"componentType", 5123}, {"type", "SCALAR"}, {"count", 9}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
        {"nodes", {{{"mesh", 0}}}}};
    const std::string corner = std::to_string(c.third[3]);
    // A new store per case lets the refused ones be checked for emptiness. The file itself is
    // overwritten in each round.
    Repository repository;
    application::ComponentFactory factory(&repository);
    factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    AssetLoader loader;
    loader.init(&allocator_, &repository, &factory);
    ::testing::internal::CaptureStdout();
    loader.load_gltf(write(document, bytes));
    const std::string output = ::testing::internal::GetCapturedStdout();
    if (c.imports) {
      ASSERT_EQ(repository.meshes.size(), 1u) << corner << output;
      // All three triangles must survive, the far-out one included.
      EXPECT_EQ(repository.meshes[0].surfaces.at(0).index_count, 9u) << corner;
      EXPECT_GE(repository.meshlets.size(), 1u) << corner << ": the triangles keep their meshlets";
    } else {
      EXPECT_NE(output.find("Failed to load glTF: 14\n"), std::string::npos) << corner << output;
      EXPECT_TRUE(repository.meshes.empty() && repository.vertex_positions.empty()) << corner;
    }
  }
}

TEST_F(AssetLoaderTest, OnlyTheFourExactMaterialNamesGiveColliders) {
  const std::vector<std::string> names = {"DY_SP", "ST_BO", "dy_sp", "DY_SPX", "DY_BO", "ST_SP"};
  load(kModels / "Box" / "glTF" / "Box.gltf");
  // The file's material import is elsewhere; name its materials as the cases need.
  auto& r = repository_;
  // A reference, not a copy: it follows the surface changes made below, while the bounds it is
  // read for stay those of the import.
  const auto& box = r.meshes[0];
  const auto box_entity = 2u;  // root, then the matrix node, then the mesh node
  ASSERT_TRUE(Repository::find_component(r.mesh_components, box_entity));
  struct Case {
    std::vector<std::string> surfaces;
    // No value means that no collider may appear. In the cases, motion is 1 for DY and 0 for ST,
    // and shape is 1 for SP and 0 for BO.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> collider;  // motion, shape
  };
  // Names must match whole and in case, so a prefix or a longer name gives nothing. With several
  // surfaces the first matching one decides: ST_BO before DY_SP gives 0, 0, while an unrelated
  // name is passed over.
  const std::vector<Case> cases = {
      {{"DY_SP"}, {{1, 1}}},    {{"DY_BO"}, {{1, 0}}},          {{"ST_BO"}, {{0, 0}}},
      {{"ST_SP"}, {{0, 1}}},    {{"dy_sp"}, std::nullopt},      {{"DY_SPX"}, std::nullopt},
      {{"ST_B"}, std::nullopt}, {{"ST_BO", "DY_SP"}, {{0, 0}}}, {{"other", "DY_SP"}, {{1, 1}}},
  };
  for (const auto& c : cases) {
    // Clears the previous case's collider, which would otherwise be found again where none is
    // expected.
    r.collider_components.clear();
    r.materials.clear();
    // Extra surfaces are copies of the first. Every case has at least one name, so there is always
    // a first one to copy.
    r.meshes[0].surfaces.resize(c.surfaces.size(), box.surfaces[0]);
    for (std::size_t s = 0; s < c.surfaces.size(); ++s) {
      r.materials.emplace_back().name = c.surfaces[s];
      // Materials were cleared above, so material s is the one just added and surface s carries
      // the case's name s.
      r.meshes[0].surfaces[s].material = s;
    }
    loader_.add_colliders();
    const auto* collider = r.collider_components.find(box_entity);
    ASSERT_EQ(collider != nullptr, c.collider.has_value()) << c.surfaces[0];
    if (!collider) continue;
    EXPECT_EQ(collider->motion_type, c.collider->first) << c.surfaces[0];
    EXPECT_EQ(collider->shape_type, c.collider->second) << c.surfaces[0];
    if (collider->shape_type == 1) {
      // The sphere takes the mesh's bounding radius, and the box below takes the full extent of
      // its bounds, not half of it.
      EXPECT_EQ(std::get<foundation::SphereShape>(collider->shape).radius, box.sphere.radius);
    } else {
      EXPECT_EQ(std::get<foundation::BoxShape>(collider->shape).size, box.aabb.max - box.aabb.min);
      EXPECT_NEAR(std::get<foundation::BoxShape>(collider->shape).size.x, 1.0f, 1e-6f);
    }
  }
}

}  // namespace
}  // namespace velmora
