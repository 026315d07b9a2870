/*
 * Runs a SceneManager on a real device and checks when animation and audio begin and that cleanup
 * closes the mixer. The fixture owns the allocator, repository and frame counter whose pointers
 * init receives, so they have to outlive the manager's use of them.
 */
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <memory>

#include "application/engine/scene_manager.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// Mix_QuerySpec returns 0 while no audio device is open; the three outputs are required by the
// call but not used.
bool audio_open() {
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

class SceneManagerPlaybackTest : public testing::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    allocator_ = std::make_unique<graphics::ResourceAllocator>(&gpu_);
  }
  // The manager goes first because it was given the allocator. The flag prevents a second cleanup
  // when the test body has already done one.
  void release() override {
    if (!cleaned_up_) manager_.cleanup();
    allocator_->cleanup();
  }

  uint64_t frame_number_ = 0;
  FrameProvider frame_provider_{&frame_number_};
  std::unique_ptr<graphics::ResourceAllocator> allocator_;
  Repository repository_;
  SceneManager manager_;
  bool cleaned_up_ = false;
};

// The scene manager runs the animation and audio systems with the others:
// the start-up update counts as the first, playback starts on the third.
TEST_F(SceneManagerPlaybackTest, AnimationAndAudioStartOnTheThirdUpdateAndCleanupClosesTheAudio) {
  ::testing::internal::CaptureStdout();
  manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(audio_open());

  // Entity 2 is the default point light at (0, 6, 0).
  manager_.component_factory().add_animation_component(
      2, {{0.0f, {0.0f, 0.0f, 0.0f}, 0}, {1.0f, {0.0f, 4.0f, 0.0f}, 0}}, {}, {});
  // Held by reference, so the later checks see what the updates write.
  const TransformComponent& light = Repository::get_component(repository_.transform_components, 2);

  manager_.update(0.25f, UserInput{}, 1.0f);
  manager_.update(0.25f, UserInput{}, 1.0f);
  EXPECT_EQ(light.position, glm::vec3(0.0f, 6.0f, 0.0f));
  EXPECT_EQ(manager_.audio_system().update_count(), 2u);
  manager_.update(0.25f, UserInput{}, 1.0f);
  // Only the third step of 0.25 has advanced the clip: a quarter of the way from 0 to 4 gives y =
  // 1. The keyframe value replaces the light's starting height of 6 instead of adding to it.
  EXPECT_EQ(light.position, glm::vec3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(manager_.animation_system().update_count(), 3u);
  EXPECT_EQ(manager_.audio_system().update_count(), 3u);

  manager_.cleanup();
  cleaned_up_ = true;
  EXPECT_FALSE(audio_open());
}

}  // namespace
}  // namespace velmora::application
