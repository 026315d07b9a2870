/*
 * Runs a scene manager against a real repository and GPU fixture and checks what it leaves in the
 * component maps. Fixture constructors choose the initial scene, and init() starts the manager
 * while capturing what it prints. Tests then read entities by id, relying on ids counting up from
 * 0 in creation order. An initial scene or a later request stays pending until manager_.update(),
 * so the import tests compare the repository before and after that call. release() undoes the
 * setup, manager first and allocator second.
 */
#include "application/engine/scene_manager.hpp"

#include <gtest/gtest.h>

#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

class SceneManagerTest : public testing::GpuFixture {
 protected:
  // The base goes first because the allocator is built on gpu_, which belongs to the base fixture.
  void SetUp() override {
    GpuFixture::SetUp();
    allocator_ = std::make_unique<graphics::ResourceAllocator>(&gpu_);
  }
  // Derived fixtures fill initial_scene_ in their constructors. GoogleTest constructs the fixture
  // before it calls SetUp, so the path is already there when setup asks for the configuration.
  void configure(EngineConfig& config) override { config.initialScene = initial_scene_; }
  // The manager was handed the allocator, so it is cleaned up while the allocator still works. The
  // flag skips this for a test that never called init() or that has already cleaned up by itself.
  void release() override {
    if (initialised_) manager_.cleanup();
    allocator_->cleanup();
  }

  void init() {
    // Set before the manager starts, so that release() still cleans up if manager_.init throws
    // part way.
    initialised_ = true;
    ::testing::internal::CaptureStdout();
    manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    output_ = ::testing::internal::GetCapturedStdout();
    // The audio system's start-up speaks only when the generated track is missing.
    const std::string track_message = "Failed to load audio track ";
    if (size_t at = output_.find(track_message); at != std::string::npos) {
      // Removes the whole line, newline included, so the exact comparison of the log does not
      // depend on the track being there. With the message at 10 and the newline at 40, 40 + 1 - 10
      // = 31 characters go.
      output_.erase(at, output_.find('\n', at) + 1 - at);
    }
  }
  const NodeComponent& node(Entity e) { return Repository::get_component(repository_.node_components, e); }

  std::string initial_scene_;
  bool initialised_ = false;
  uint64_t frame_number_ = 0;
  FrameProvider frame_provider_{&frame_number_};
  std::unique_ptr<graphics::ResourceAllocator> allocator_;
  Repository repository_;
  // Declared after the allocator, repository and frame provider whose addresses it receives.
  // Members are destroyed in reverse order, so the manager goes before them.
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
  // Children are listed in creation order, and the editor camera hangs under the root like the two
  // lights.
  EXPECT_EQ(node(0).children, (std::vector<Entity>{1, 2, 3}));
  EXPECT_TRUE(manager_.pending_scene_path().empty());
  // The comparison is exact: one more message during start-up, or a different order, fails the
  // test.
  EXPECT_EQ(output_,
            "created entity 0\ncreated entity 1\ncreated entity 2\ncreated entity 3\n"
            "creating material default_material, mat_id 0\n");
  // The material system comes first: the default material and textures lead the store.
  ASSERT_EQ(repository_.materials.size(), 1u);
  EXPECT_EQ(repository_.materials[0].name, "default_material");
  EXPECT_EQ(repository_.textures.size(), 6u);

  const auto& directional = Repository::get_component(repository_.light_components, 1);
  EXPECT_EQ(directional.type, LightType::Directional);
  EXPECT_EQ(directional.color, glm::vec3(1.0f, 0.957f, 0.917f));
  EXPECT_EQ(directional.intensity, 100000.0f);
  const auto& point = Repository::get_component(repository_.light_components, 2);
  // std::get throws if the variant holds another alternative, so this also checks that the light
  // is a point light.
  EXPECT_EQ(std::get<PointLight>(point.properties).range, 100.0f);
  EXPECT_EQ(Repository::get_component(repository_.transform_components, 2).position, glm::vec3(0, 6, 0));

  ASSERT_EQ(repository_.camera_components.size(), 1u);
  const CameraComponent& camera = Repository::get_component(repository_.camera_components, 3);
  const auto& projection = std::get<PerspectiveProjection>(camera.projection);
  // The angle is in radians, about 70 degrees.
  EXPECT_FLOAT_EQ(projection.fovy, 1.2217300f);
  EXPECT_EQ(projection.near, 0.1f);
  EXPECT_EQ(projection.far, 1000.0f);
  const auto& controller = std::get<FreeFlyCamera>(camera.controller);
  EXPECT_EQ(controller.position, glm::vec3(7.0f, 1.8f, -7.0f));
  EXPECT_EQ(controller.max_speed, 10.0f);
  EXPECT_EQ(controller.damping, 0.15f);
  EXPECT_EQ(manager_.camera_system().active_camera(), 3u);
  // The per-frame uniform buffer must exist after init() alone, since no update has run here.
  ASSERT_NE(repository_.per_frame_data_buffers->uniform_buffer, nullptr);
}

class SceneManagerWithScene : public SceneManagerTest {
 protected:
  // A non-empty path is enough to keep the default lights out, whether or not the file can be
  // loaded.
  SceneManagerWithScene() { initial_scene_ = "scenes/box.gltf"; }
};

class SceneManagerWithMissingScene : public SceneManagerTest {
 protected:
  SceneManagerWithMissingScene() { initial_scene_ = "does/not/exist.gltf"; }
};

// Three nodes: a mesh and two cameras (perspective, orthographic).
class SceneManagerWithCameras : public SceneManagerTest {
 protected:
  SceneManagerWithCameras() { initial_scene_ = VELMORA_SHARED_DIR "/gltf/models/Cameras/glTF/Cameras.gltf"; }
};

TEST_F(SceneManagerWithScene, InitialSceneWaitsForTheFirstUpdate) {
  init();
  ASSERT_EQ(repository_.node_components.size(), 2u);
  EXPECT_EQ(node(0).name, "root");
  EXPECT_EQ(node(1).name, "Editor Camera");
  EXPECT_TRUE(repository_.light_components.empty());
  // Path equality compares the elements as written and does not consult the file system. The
  // "../.." must therefore stay unresolved in the manager's path, and the file need not exist for
  // this test.
  EXPECT_EQ(manager_.pending_scene_path(),
            std::filesystem::current_path() / "../../assets" / "scenes/box.gltf");
}

TEST_F(SceneManagerWithMissingScene, MissingInitialSceneLeavesNoLights) {
  init();
  ::testing::internal::CaptureStdout();
  manager_.update(0.0f, UserInput{}, 1.5f);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Failed to load file data from path: "), std::string::npos) << output;
  // The request is dropped even though the import failed, so a bad path is not tried again on the
  // next update.
  EXPECT_TRUE(manager_.pending_scene_path().empty());
  // A failed import does not fall back to the default lights. The two nodes left are the root and
  // the editor camera.
  EXPECT_TRUE(repository_.light_components.empty());
  EXPECT_EQ(repository_.node_components.size(), 2u);
}

TEST_F(SceneManagerWithCameras, FirstUpdateImportsTheSceneAfterTheEditorCamera) {
  init();
  EXPECT_EQ(repository_.node_components.size(), 2u);
  ::testing::internal::CaptureStdout();
  manager_.update(0.0f, UserInput{}, 1.0f);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(manager_.pending_scene_path().empty());
  // Root and editor camera hold ids 0 and 1, and the three imported nodes follow as 2, 3 and 4.
  ASSERT_EQ(repository_.node_components.size(), 5u);
  EXPECT_EQ(node(1).name, "Editor Camera");
  EXPECT_TRUE(repository_.light_components.empty());

  const auto cameras = Repository::list_components(repository_.camera_components);
  ASSERT_EQ(cameras.size(), 3u);
  // Entity 1 is the editor camera. Entity 2 is missing from the list because it is the mesh node.
  EXPECT_EQ(cameras[0].first, 1u);
  EXPECT_EQ(cameras[1].first, 3u);
  EXPECT_EQ(cameras[2].first, 4u);
  // The same update already looks through the scene's last camera.
  EXPECT_EQ(manager_.camera_system().active_camera(), 4u);
  EXPECT_TRUE(std::holds_alternative<OrthographicProjection>(
      Repository::get_component(repository_.camera_components, 4).projection));
}

TEST_F(SceneManagerTest, OnlyTheLastRequestedImportRuns) {
  init();
  // The second call replaces the first path; requests do not queue. Neither file has to exist,
  // because the test looks only for the loader's opening message.
  manager_.set_pending_scene_path("first.gltf");
  manager_.set_pending_scene_path("second.gltf");
  ::testing::internal::CaptureStdout();
  manager_.update(0.0f, UserInput{}, 1.0f);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.find("first.gltf"), std::string::npos) << output;
  EXPECT_NE(output.find("Loading GLTF: second.gltf"), std::string::npos) << output;
}

TEST_F(SceneManagerTest, UpdateRunsTheSystemsAndCleanupClearsTheMaps) {
  init();
  manager_.update(0.0f, UserInput{}, 2.0f);
  // The third argument of update() is the aspect ratio, which has to reach the camera system.
  EXPECT_EQ(manager_.camera_system().aspect_ratio(), 2.0f);
  // The camera moved the editor camera's transform; the transform system computed the bounds.
  EXPECT_EQ(Repository::get_component(repository_.transform_components, 3).position, glm::vec3(7.0f, 1.8f, -7.0f));
  EXPECT_FALSE(node(0).bounds.is_dirty);
  EXPECT_FALSE(repository_.materials[0].is_dirty);  // written by the first update

  manager_.cleanup();
  // Tells release() that the manager is already cleaned up, so cleanup does not run twice.
  initialised_ = false;
  EXPECT_TRUE(repository_.materials.empty());
  EXPECT_TRUE(repository_.transform_components.empty());
  EXPECT_TRUE(repository_.camera_components.empty());
  EXPECT_TRUE(repository_.light_components.empty());
  EXPECT_TRUE(repository_.mesh_components.empty());
  EXPECT_TRUE(repository_.node_components.empty());
}

}  // namespace
}  // namespace velmora::application
