#include "application/scene_manager.hpp"

#include <gtest/gtest.h>

#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

class SceneManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { EngineConfig::get() = testing::test_config(); }
  void TearDown() override { EngineConfig::get() = testing::test_config(); }

  void init() {
    ::testing::internal::CaptureStdout();
    manager_.init(nullptr, nullptr, &repository_, &frame_provider_);
    output_ = ::testing::internal::GetCapturedStdout();
  }
  const NodeComponent& node(Entity e) { return Repository::get_component(repository_.node_components, e); }

  uint64_t frame_number_ = 0;
  FrameProvider frame_provider_{&frame_number_};
  Repository repository_;
  SceneManager manager_;
  std::string output_;
};

TEST_F(SceneManagerTest, DefaultSceneHasRootTwoLightsAndTheEditorCamera) {
  init();
  ASSERT_EQ(repository_.node_components.size(), 4u);
  EXPECT_EQ(node(0).name, "root");
  EXPECT_EQ(node(1).name, "directional_light_1");
  EXPECT_EQ(node(2).name, "point_light_2");
  EXPECT_EQ(node(3).name, "Editor Camera");
  EXPECT_EQ(manager_.root_entity(), 0u);
  EXPECT_EQ(node(0).children, (std::vector<Entity>{1, 2, 3}));
  EXPECT_TRUE(manager_.pending_scene_path().empty());
  EXPECT_EQ(output_, "created entity 0\ncreated entity 1\ncreated entity 2\ncreated entity 3\n");

  const auto& directional = Repository::get_component(repository_.light_components, 1);
  EXPECT_EQ(directional.type, LightType::Directional);
  EXPECT_EQ(directional.color, glm::vec3(1.0f, 0.957f, 0.917f));
  EXPECT_EQ(directional.intensity, 100000.0f);
  const auto& point = Repository::get_component(repository_.light_components, 2);
  EXPECT_EQ(std::get<PointLight>(point.properties).range, 100.0f);
  EXPECT_EQ(Repository::get_component(repository_.transform_components, 2).position, glm::vec3(0, 6, 0));

  ASSERT_EQ(repository_.camera_components.size(), 1u);
  const CameraComponent& camera = Repository::get_component(repository_.camera_components, 3);
  const auto& projection = std::get<PerspectiveProjection>(camera.projection);
  EXPECT_FLOAT_EQ(projection.fovy, 1.2217300f);
  EXPECT_EQ(projection.near, 0.1f);
  EXPECT_EQ(projection.far, 1000.0f);
  const auto& controller = std::get<FreeFlyCamera>(camera.controller);
  EXPECT_EQ(controller.position, glm::vec3(7.0f, 1.8f, -7.0f));
  EXPECT_EQ(controller.max_speed, 10.0f);
  EXPECT_EQ(controller.damping, 0.15f);
  EXPECT_EQ(manager_.camera_system().active_camera(), 3u);
}

TEST_F(SceneManagerTest, InitialSceneWaitsForTheFirstUpdate) {
  EngineConfig::get().initialScene = "scenes/box.gltf";
  init();
  ASSERT_EQ(repository_.node_components.size(), 2u);
  EXPECT_EQ(node(0).name, "root");
  EXPECT_EQ(node(1).name, "Editor Camera");
  EXPECT_TRUE(repository_.light_components.empty());
  EXPECT_EQ(manager_.pending_scene_path(),
            std::filesystem::current_path() / "../../assets" / "scenes/box.gltf");
}

TEST_F(SceneManagerTest, MissingInitialSceneLeavesNoLights) {
  EngineConfig::get().initialScene = "does/not/exist.gltf";
  init();
  ::testing::internal::CaptureStdout();
  manager_.update(0.0f, UserInput{}, 1.5f);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(manager_.pending_scene_path().empty());
  EXPECT_TRUE(repository_.light_components.empty());
  EXPECT_EQ(repository_.node_components.size(), 2u);
}

TEST_F(SceneManagerTest, UpdateRunsTheSystemsAndCleanupClearsTheMaps) {
  init();
  manager_.update(0.0f, UserInput{}, 2.0f);
  EXPECT_EQ(manager_.camera_system().aspect_ratio(), 2.0f);
  // The camera moved the editor camera's transform; the transform system computed the bounds.
  EXPECT_EQ(Repository::get_component(repository_.transform_components, 3).position, glm::vec3(7.0f, 1.8f, -7.0f));
  EXPECT_FALSE(node(0).bounds.is_dirty);

  manager_.cleanup();
  EXPECT_TRUE(repository_.transform_components.empty());
  EXPECT_TRUE(repository_.camera_components.empty());
  EXPECT_TRUE(repository_.light_components.empty());
  EXPECT_TRUE(repository_.mesh_components.empty());
  EXPECT_TRUE(repository_.node_components.empty());
}

}  // namespace
}  // namespace velmora::application
