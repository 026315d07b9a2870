#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include "application/scene_manager.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

bool audio_open() {
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

// The scene manager runs the animation and audio systems with the others:
// the start-up update counts as the first, playback starts on the third.
TEST(SceneManagerPlayback, AnimationAndAudioStartOnTheThirdUpdateAndCleanupClosesTheAudio) {
  EngineConfig::get() = testing::test_config();
  uint64_t frame_number = 0;
  FrameProvider frame_provider{&frame_number};
  Repository repository;
  SceneManager manager;
  ::testing::internal::CaptureStdout();
  manager.init(nullptr, nullptr, &repository, &frame_provider);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(audio_open());

  // Entity 2 is the default point light at (0, 6, 0).
  manager.component_factory().add_animation_component(
      2, {{0.0f, {0.0f, 0.0f, 0.0f}, 0}, {1.0f, {0.0f, 4.0f, 0.0f}, 0}}, {}, {});
  const TransformComponent& light = Repository::get_component(repository.transform_components, 2);

  manager.update(0.25f, UserInput{}, 1.0f);
  manager.update(0.25f, UserInput{}, 1.0f);
  EXPECT_EQ(light.position, glm::vec3(0.0f, 6.0f, 0.0f));
  EXPECT_EQ(manager.audio_system().update_count(), 2u);
  manager.update(0.25f, UserInput{}, 1.0f);
  EXPECT_EQ(light.position, glm::vec3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(manager.animation_system().update_count(), 3u);
  EXPECT_EQ(manager.audio_system().update_count(), 3u);

  manager.cleanup();
  EXPECT_FALSE(audio_open());
  EngineConfig::get() = testing::test_config();
}

}  // namespace
}  // namespace velmora::application
