// glTF lights shine from where their node chain puts them: a light node's
// parents move and turn it. The expected placements are products of the node
// matrices the file's JSON gives, computed here without the engine's own
// transform composition.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "application/import/asset_loader.hpp"
#include "application/scene/light_system.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/recording_resource_allocator.hpp"
#include "support/scene_gpu_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmora::application {
namespace {

using namespace foundation;
namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kModels = fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";

// A glTF light's world placement: its node's origin, and the direction it
// shines along (-z of the node).
struct Placement {
  glm::vec3 position;
  glm::vec3 forward;
};

Placement placement(const Json& document, std::size_t node) {
  const glm::dmat4 world = testing::gltf_world_matrix(document, node);
  return {glm::vec3(world[3]), glm::vec3(testing::gltf_direction(world, glm::dvec3(0, 0, -1)))};
}

void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class GltfLightPlacementTest : public testing::SceneGpuFixture {
 protected:
  void SetUp() override {
    SceneGpuFixture::SetUp();
    if (HasFatalFailure()) return;
    loader_.init(&images_, &repository_, &factory_);
  }
  void release_systems() override {
    if (initialised_) system_.cleanup();
  }

  // Imports the file, then runs one light update as the first frame would.
  void import_and_update(const fs::path& path) {
    ::testing::internal::CaptureStdout();
    loader_.load_gltf(path);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
    system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    initialised_ = true;
    system_.update(0.016f, UserInput{}, 1.5f);
  }

  static Json read_json(const fs::path& path) { return Json::parse(std::ifstream(path)); }
  // The file's one node with a light.
  static std::size_t light_node(const Json& document) {
    for (std::size_t i = 0; i < document["nodes"].size(); ++i) {
      if (document["nodes"][i].contains("extensions")) return i;
    }
    ADD_FAILURE() << "no light node";
    return 0;
  }

  testing::RecordingResourceAllocator images_;
  AssetLoader loader_;
  LightSystem system_;
  bool initialised_ = false;
};

// A point, a spot and a directional light under a moved, turned and scaled
// parent, which itself hangs under a moved and turned node.
TEST_F(GltfLightPlacementTest, LightsUnderAMovedAndTurnedParentShineFromTheirWorldPlacement) {
  const Json document = {
      {"asset", {{"version", "2.0"}}},
      {"extensionsUsed", {"KHR_lights_punctual"}},
      {"extensions",
       {{"KHR_lights_punctual",
         {{"lights",
           {{{"type", "point"}, {"intensity", 3}},
            {{"type", "spot"}, {"spot", {{"outerConeAngle", 0.6}}}},
            {{"type", "directional"}}}}}}}},
      {"nodes",
       {{{"name", "holder"},
         {"translation", {4, -2, 7}},
         {"rotation", {0, 0.38268343, 0, 0.92387953}},  // 45 degrees about y
         {"children", {1}}},
        {{"name", "arm"},
         {"translation", {0, 3, -1}},
         {"rotation", {-0.25881905, 0, 0, 0.96592583}},  // -30 degrees about x
         {"scale", {2, 2, 2}},
         {"children", {2, 3, 4}}},
        {{"name", "bulb"}, {"translation", {1, 0.5, 0}}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}},
        {{"name", "cone"},
         {"translation", {0, 0, 2}},
         {"rotation", {0, 0, 0.70710678, 0.70710678}},
         {"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}},
        {{"name", "sun"},
         {"rotation", {-0.70710678, 0, 0, 0.70710678}},  // shines straight down in its own frame
         {"extensions", {{"KHR_lights_punctual", {{"light", 2}}}}}}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"scene", 0}};
  const testing::TempFolder folder("velmora_light_placement");
  const fs::path path = folder / "scene.gltf";
  std::ofstream(path) << document.dump();
  import_and_update(path);

  ASSERT_EQ(repository_.point_lights.size(), 1u);
  ASSERT_EQ(repository_.spot_lights.size(), 1u);
  ASSERT_EQ(repository_.directional_lights.size(), 1u);
  const Placement bulb = placement(document, 2);
  const Placement cone = placement(document, 3);
  const Placement sun = placement(document, 4);
  expect_near(repository_.point_lights[0].position, bulb.position, 1e-4f);
  expect_near(repository_.spot_lights[0].position, cone.position, 1e-4f);
  expect_near(repository_.spot_lights[0].direction, cone.forward, 1e-5f);
  expect_near(repository_.directional_lights[0].direction, -sun.forward, 1e-5f);
  // The parents' turn tilts the sun away from straight down.
  EXPECT_LT(sun.forward.y, -0.5f);
  EXPECT_GT(std::abs(sun.forward.x) + std::abs(sun.forward.z), 0.3f);
}

// Lights under mirrors shine along their node's -z through the whole matrix:
// a z mirror above the sun turned it to shine up instead of down, and the
// spot under a mirrored child of a mirrored parent kept an unmirrored aim.
TEST_F(GltfLightPlacementTest, LightsUnderMirrorsShineWhereTheirNodeMatricesPointThem) {
  const Json document = {
      {"asset", {{"version", "2.0"}}},
      {"extensionsUsed", {"KHR_lights_punctual"}},
      {"extensions",
       {{"KHR_lights_punctual",
         {{"lights", {{{"type", "spot"}, {"spot", {{"outerConeAngle", 0.6}}}}, {{"type", "directional"}}}}}}}},
      {"nodes",
       {{{"name", "mirror"},
         {"translation", {4, -2, 7}},
         {"rotation", {0, 0.38268343, 0, 0.92387953}},  // 45 degrees about y
         {"scale", {1, 1, -1}},
         {"children", {1, 3}}},
        {{"name", "flip"},
         {"translation", {0, 3, -1}},
         {"rotation", {-0.25881905, 0, 0, 0.96592583}},  // -30 degrees about x
         {"scale", {-2, 2, 2}},
         {"children", {2}}},
        {{"name", "cone"},
         {"translation", {1, 0.5, 2}},
         {"rotation", {0.0, 0.25881905, 0, 0.96592583}},  // 30 degrees about y
         {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}},
        {{"name", "sun"},
         {"rotation", {-0.5, 0, 0, 0.8660254}},  // -60 degrees about x
         {"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"scene", 0}};
  const fs::path path = fs::temp_directory_path() / ("velmora_mirrored_lights_" + std::to_string(::getpid()) + ".gltf");
  std::ofstream(path) << document.dump();
  import_and_update(path);
  fs::remove(path);

  ASSERT_EQ(repository_.spot_lights.size(), 1u);
  ASSERT_EQ(repository_.directional_lights.size(), 1u);
  const Placement cone = placement(document, 2);
  const Placement sun = placement(document, 3);
  expect_near(repository_.spot_lights[0].position, cone.position, 1e-4f);
  expect_near(repository_.spot_lights[0].direction, cone.forward, 1e-5f);
  expect_near(repository_.directional_lights[0].direction, -sun.forward, 1e-5f);
  EXPECT_LT(sun.forward.y, -0.5f);  // down, as in the sun's own frame
}

// The lantern's point light hangs under a node that lifts it into the lantern.
TEST_F(GltfLightPlacementTest, JackOLanternsPointLightSitsInsideTheLantern) {
  const fs::path path = kModels / "Jack-o-Lantern" / "glTF" / "jack-o-lantern.gltf";
  import_and_update(path);
  const Json document = read_json(path);
  ASSERT_EQ(repository_.point_lights.size(), 1u);
  const Placement expected = placement(document, light_node(document));
  expect_near(repository_.point_lights[0].position, expected.position, 1e-5f);
  // About 0.27 m up, inside the lantern (a sphere of radius about 0.45 around y = 0.33), not at the origin.
  EXPECT_GT(repository_.point_lights[0].position.y, 0.2f);
}

// The sun hangs under a turned node: it shines along that turn, not straight down.
TEST_F(GltfLightPlacementTest, ShadowsDirectionalsSunShinesAlongItsParentsTurn) {
  const fs::path path = kModels / "ShadowsDirectional" / "glTF" / "shadows-directional.gltf";
  import_and_update(path);
  const Json document = read_json(path);
  ASSERT_EQ(repository_.directional_lights.size(), 1u);
  const Placement expected = placement(document, light_node(document));
  const glm::vec3 towards_light = repository_.directional_lights[0].direction;
  expect_near(towards_light, -expected.forward, 1e-5f);
  EXPECT_LT(towards_light.y, 0.95f);  // not straight up towards a sun overhead
  EXPECT_GT(towards_light.y, 0.0f);   // still above the floor
  // The shadow map looks the same way.
  expect_near(glm::mat3(repository_.light_view_projections[0].view) * expected.forward, glm::vec3(0, 0, -1), 1e-5f);
}

}  // namespace
}  // namespace velmora::application
