#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "application/gltf/gltf_reader.hpp"
#include "application/import/asset_loader.hpp"
#include "application/import/node_placement.hpp"
#include "application/scene/animation_system.hpp"
#include "application/scene/component_factory.hpp"
#include "application/scene/keyframe_interpolation.hpp"
#include "foundation/repository.hpp"
#include "foundation/user_input.hpp"

namespace velmora::application {
namespace {

using foundation::Entity;
using foundation::Repository;

struct ChannelCounts {
  size_t translation = 0;
  size_t rotation = 0;
  size_t scale = 0;
  bool operator==(const ChannelCounts&) const = default;
};

void PrintTo(const ChannelCounts& c, std::ostream* os) {
  *os << "{" << c.translation << ", " << c.rotation << ", " << c.scale << "}";
}

struct AnimatedModel {
  std::string file;                           // under the shared models folder
  std::map<uint32_t, ChannelCounts> by_node;  // key counts per animated node
};

void PrintTo(const AnimatedModel& model, std::ostream* os) { *os << model.file; }

// What the files hold (per node: translation, rotation and scale key counts).
const AnimatedModel kModels[] = {
    {"BoxAnimated/glTF/BoxAnimated.gltf", {{0, {4, 0, 0}}, {2, {0, 2, 0}}}},
    {"BoxAnimated/glTF-Binary/BoxAnimated.glb", {{0, {4, 0, 0}}, {2, {0, 2, 0}}}},
    {"AnimatedCube/glTF/AnimatedCube.gltf", {{0, {0, 3, 0}}}},
    {"AnimatedTriangle/glTF/AnimatedTriangle.gltf", {{0, {0, 5, 0}}}},
    {"RiggedSimple/glTF/RiggedSimple.gltf", {{2, {3, 3, 3}}, {3, {3, 3, 3}}}},
    {"ShadowsDirectional/glTF/shadows-directional.gltf", {{1, {1, 121, 0}}}},
    {"SimpleDolly/glTF/simple-dolly.gltf", {{0, {200, 0, 0}}, {1, {200, 0, 0}}}},
};

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class AnimatedModelTest : public ::testing::TestWithParam<AnimatedModel> {};

// Entities already in the scene shift the file's nodes.
constexpr Entity kEntitiesBefore = 3;

TEST_P(AnimatedModelTest, ImportsItsChannelsAndPlaysWithoutNaN) {
  const auto path = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models" / GetParam().file;
  const GltfReadResult read = GltfReader::read(path);
  ASSERT_TRUE(read.asset) << "error " << error_code(read.error);
  const GltfAsset& asset = *read.asset;

  Repository repository;
  ComponentFactory factory(&repository);
  ::testing::internal::CaptureStdout();
  for (Entity e = 0; e < kEntitiesBefore; ++e) factory.create_entity("", glm::vec3(0.0f), glm::quat(1, 0, 0, 0), 1.0f);
  AssetLoader loader;
  loader.init(nullptr, &repository, &factory);
  const std::vector<application::NodePlacement> placements = application::place_nodes(asset);
  loader.import_nodes(asset, placements, AssetLoader::mesh_copies(asset, placements));
  loader.import_animations(asset, kEntitiesBefore, placements);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Importing animations\n"), std::string::npos);

  std::map<uint32_t, ChannelCounts> by_node;
  for (const auto& [entity, animation] : repository.animation_components) {
    by_node[entity - kEntitiesBefore] = {animation.translation.keys.size(), animation.rotation.keys.size(),
                                         animation.scale.keys.size()};
    for (const auto& key : animation.rotation.keys) EXPECT_NEAR(glm::length(key.value), 1.0f, 1e-5f);
    for (size_t i = 1; i < animation.translation.keys.size(); ++i) {
      EXPECT_LE(animation.translation.keys[i - 1].time, animation.translation.keys[i].time);
    }
  }
  EXPECT_EQ(by_node, GetParam().by_node);

  // Five seconds at 60 Hz: every channel plays to its end and loops at least once.
  AnimationSystem system;
  system.init(nullptr, nullptr, &repository, nullptr);
  const foundation::UserInput input;
  for (int i = 0; i < 300; ++i) {
    system.update(1.0f / 60.0f, input, 1.0f);
    for (const auto& [entity, transform] : repository.transform_components) {
      ASSERT_TRUE(finite(transform.position)) << "entity " << entity << " update " << i;
      ASSERT_NEAR(glm::length(transform.rotation), 1.0f, 1e-4f) << "entity " << entity << " update " << i;
    }
  }
}

// Between every pair of neighbouring rotation keys the channel turns the
// shorter way: at any time inside the pair, the played rotation's angles from
// the two keys add up to the angle between them. Several of these files store
// neighbouring keys with opposite signs (AnimatedTriangle's last quarter turn,
// BoxAnimated's only turn, the sun of ShadowsDirectional once).
TEST_P(AnimatedModelTest, RotationsTurnTheShortWayBetweenEveryPairOfKeys) {
  const auto path = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models" / GetParam().file;
  const GltfReadResult read = GltfReader::read(path);
  ASSERT_TRUE(read.asset) << "error " << error_code(read.error);
  Repository repository;
  ComponentFactory factory(&repository);
  AssetLoader loader;
  loader.init(nullptr, &repository, &factory);
  ::testing::internal::CaptureStdout();
  loader.import_animations(*read.asset, 0, application::place_nodes(*read.asset));
  ::testing::internal::GetCapturedStdout();

  // The angle of the turn from a to b, whatever their signs (atan2 keeps small angles exact).
  const auto angle = [](const glm::quat& a, const glm::quat& b) {
    const glm::quat d = glm::conjugate(a) * b;
    return 2.0f * std::atan2(glm::length(glm::vec3(d.x, d.y, d.z)), std::abs(d.w));
  };
  for (const auto& [entity, animation] : repository.animation_components) {
    const auto& keys = animation.rotation.keys;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      if (!(keys[i + 1].time > keys[i].time)) continue;
      const float between = angle(keys[i].value, keys[i + 1].value);
      for (float f : {0.25f, 0.5f, 0.75f}) {
        // The channel played from just before this time to it.
        foundation::AnimationChannel<foundation::RotationKeyframe> channel = animation.rotation;
        const float t = keys[i].time + f * (keys[i + 1].time - keys[i].time);
        channel.current_time = t;
        glm::quat played(0.0f, 0.0f, 0.0f, 0.0f);
        advance_channel(channel, 0.0f, /*loop=*/false, blend_rotation, [&](const glm::quat& q) { played = q; });
        EXPECT_NEAR(angle(keys[i].value, played) + angle(played, keys[i + 1].value), between, 1e-3f)
            << "entity " << entity << " keys " << i << " f " << f;
      }
    }
  }
}

// The whole import: the file's nodes become the entities after the existing
// ones, and the animations follow them there.
TEST(AnimatedModelLoad, LoadGltfAnimatesTheFilesNodesAfterTheExistingEntities) {
  Repository repository;
  ComponentFactory factory(&repository);
  AssetLoader loader;
  loader.init(nullptr, &repository, &factory);
  ::testing::internal::CaptureStdout();
  for (Entity e = 0; e < kEntitiesBefore; ++e) factory.create_entity("", glm::vec3(0.0f), glm::quat(1, 0, 0, 0), 1.0f);
  loader.load_gltf(std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models/BoxAnimated/glTF/BoxAnimated.gltf");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Importing animations\nImporting animation: \n"), std::string::npos) << out;

  ASSERT_EQ(repository.animation_components.size(), 2u);
  EXPECT_EQ(Repository::get_component(repository.animation_components, kEntitiesBefore + 0).translation.keys.size(),
            4u);
  EXPECT_EQ(Repository::get_component(repository.animation_components, kEntitiesBefore + 2).rotation.keys.size(), 2u);

  AnimationSystem system;
  system.init(nullptr, nullptr, &repository, nullptr);
  for (int i = 0; i < 10; ++i) system.update(0.1f, foundation::UserInput{}, 1.0f);
  const auto& moved = Repository::get_component(repository.transform_components, kEntitiesBefore + 0);
  EXPECT_TRUE(finite(moved.position));
}

INSTANTIATE_TEST_SUITE_P(SharedModels, AnimatedModelTest, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<AnimatedModel>& param_info) {
                           std::string name = param_info.param.file.substr(param_info.param.file.rfind('/') + 1);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velmora::application
