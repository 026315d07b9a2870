/*
 * Imports small generated glTF scenes through SceneManager and checks whether a top-level
 * acceleration structure results. Each case is written to a temporary file, set as the pending
 * scene and imported by the next update, then imported again so that the rebuild is covered too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "application/engine/scene_manager.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "support/resource_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmora::application {
namespace {

// One triangle's positions, as a data URI.
constexpr const char* kTriangleBuffer =
    R"({"uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA",
        "byteLength": 36})";
// Three float vectors of 12 bytes each use up the buffer's 36 bytes.
constexpr const char* kTriangleAccessor =
    R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]})";

struct GeneratedScene {
  const char* name;
  std::string json;
  // True only if a node uses a mesh that has at least one surface; otherwise there is nothing to
  // put into the structure.
  bool expect_tlas;
};

// Splices the nodes, the scene's root list and the single primitive into a fixed document. The
// arguments must be valid JSON fragments, as nothing is escaped.
std::string scene_json(const char* nodes, const char* scene_nodes, const char* primitive) {
  return std::string(R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": )") + scene_nodes +
         R"(}], "nodes": )" + nodes + R"(, "meshes": [{"name": "Tri", "primitives": [)" + primitive +
         R"(]}], "buffers": [)" + kTriangleBuffer + R"(], "bufferViews": [{"buffer": 0, "byteLength": 36}],
         "accessors": [)" + kTriangleAccessor + "]}";
}

class RayTracingImport : public testing::ResourceFixture, public ::testing::WithParamInterface<GeneratedScene> {
 protected:
  // The manager goes first, while the base fixture's device and allocator still exist.
  void release() override {
    if (initialised_) manager_.cleanup();
    ResourceFixture::release();
  }

  testing::TempFolder folder_{"velmora-rt-import"};
  // Initialised from folder_, so it must stay declared after it.
  std::string path_ = (folder_ / "scene.gltf").string();
  bool initialised_ = false;
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
  foundation::Repository repository_;
  SceneManager manager_;
};

TEST_P(RayTracingImport, ImportsWithoutEndingTheProgram) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // import reads it.
  std::ofstream(path_) << GetParam().json;
  manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  initialised_ = true;
  manager_.set_pending_scene_path(path_);
  manager_.update(0.0f, foundation::UserInput{}, 1.0f);
  // The mesh is stored even when it has no surfaces or no node uses it.
  EXPECT_EQ(repository_.meshes.size(), 1u);
  EXPECT_EQ(static_cast<bool>(repository_.tlas), GetParam().expect_tlas);

  // A second import rebuilds from the grown mesh list.
  manager_.set_pending_scene_path(path_);
  manager_.update(0.0f, foundation::UserInput{}, 1.0f);
  EXPECT_EQ(repository_.meshes.size(), 2u);
  EXPECT_EQ(static_cast<bool>(repository_.tlas), GetParam().expect_tlas);
}

// Makes Google Test print the case's name instead of the raw bytes of the struct.
void PrintTo(const GeneratedScene& scene, std::ostream* out) { *out << scene.name; }

INSTANTIATE_TEST_SUITE_P(
    Scenes, RayTracingImport,
    ::testing::Values(
        GeneratedScene{"UsedMesh", scene_json(R"([{"mesh": 0}])", "[0]", R"({"attributes": {"POSITION": 0}})"), true},
        GeneratedScene{"MeshNoNodeUses", scene_json(R"([{"name": "empty"}])", "[0]", R"({"attributes": {"POSITION": 0}})"),
                       false},
        GeneratedScene{"MeshWithoutSurfaces",
                       scene_json(R"([{"mesh": 0}])", "[0]", R"({"attributes": {"NORMAL": 0}})"), false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velmora::application
