#include <gtest/gtest.h>

#include <SDL.h>

#include "foundation/repository.hpp"
#include "support/engine_fixture.hpp"

namespace velmora {
namespace {

using foundation::Repository;

// The fixture's engine, with a 200 by 100 window.
class EngineSceneTest : public testing::EngineFixture {
 protected:
  void iterate() {
    ::testing::internal::CaptureStdout();
    engine_.run_iteration();
    ::testing::internal::GetCapturedStdout();
  }

  void press_f3() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_F3;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
};

TEST_F(EngineSceneTest, InitBuildsTheDefaultSceneAndUpdatesItWithTheWindowsAspect) {
  const Repository& repository = engine_.repository();
  EXPECT_EQ(repository.node_components.size(), 4u);
  EXPECT_EQ(repository.camera_components.size(), 1u);
  EXPECT_EQ(engine_.scene_manager().camera_system().aspect_ratio(), 2.0f);
  EXPECT_NE(repository.per_frame_data_buffers->uniform_buffer, nullptr);
  // The update inside init already filled the camera record.
  EXPECT_NE(repository.per_frame_data_buffers->data.proj, glm::mat4(1.0f));
}

TEST_F(EngineSceneTest, GuiCapabilitiesReachTheSceneManager) {
  const application::GuiCapabilities& gui = engine_.gui_capabilities();
  EXPECT_EQ(&gui.get_component_factory(), &engine_.scene_manager().component_factory());
  gui.set_active_camera(7);
  EXPECT_EQ(gui.get_active_camera(), 7u);
  EXPECT_EQ(engine_.scene_manager().camera_system().active_camera(), 7u);
  // The GUI's gizmo draws with the active camera before the update, and
  // entity 7 is no camera: hand back the "Editor Camera".
  gui.set_active_camera(3);

  const auto path = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models/Cameras/glTF/Cameras.gltf";
  gui.load_gltf(path);
  EXPECT_EQ(engine_.scene_manager().pending_scene_path(), path);
  iterate();  // the import runs in the same iteration's scene update
  EXPECT_TRUE(engine_.scene_manager().pending_scene_path().empty());
  EXPECT_EQ(engine_.repository().camera_components.size(), 3u);
  EXPECT_EQ(gui.get_active_camera(), 3u);  // the choice holds over the import

  press_f3();
  iterate();
  EXPECT_TRUE(engine_.repository().free_camera_mode);
  EXPECT_EQ(gui.get_active_camera(), 3u);  // the "Editor Camera"
  press_f3();
  iterate();
  EXPECT_EQ(gui.get_active_camera(), 6u);  // the file's last camera, outside editor mode
}

TEST_F(EngineSceneTest, ASceneCameraSetActiveInEditorModeStaysActiveUntilF3) {
  const application::GuiCapabilities& gui = engine_.gui_capabilities();
  gui.load_gltf(std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models/Cameras/glTF/Cameras.gltf");
  press_f3();
  iterate();
  ASSERT_TRUE(engine_.repository().free_camera_mode);
  ASSERT_EQ(gui.get_active_camera(), 3u);  // the "Editor Camera"

  gui.set_active_camera(5);  // the file's first camera, as "Set as Active Camera" does
  for (int i = 0; i < 3; ++i) {
    iterate();
    EXPECT_EQ(gui.get_active_camera(), 5u) << "update " << i;
  }
  // Its matrices reach the frame.
  const foundation::CameraComponent* camera = engine_.repository().camera_components.find(5);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(engine_.repository().per_frame_data_buffers->data.view, camera->view_matrix);

  press_f3();
  iterate();
  EXPECT_EQ(gui.get_active_camera(), 6u);  // the mode's rule again: the last camera
  press_f3();
  iterate();
  EXPECT_EQ(gui.get_active_camera(), 3u);
}

}  // namespace
}  // namespace velmora
