/*
 * Runs a whole AudioSystem through init, a series of updates and cleanup, and judges it from
 * outside by asking SDL_mixer what is playing and whether a device is open. One test needs the
 * generated track on disk and skips without it; the other runs in a sandbox with an empty assets
 * folder. Captured stdout is the second witness: silent on success, one line on failure.
 */
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "application/scene/audio_system.hpp"
#include "foundation/user_input.hpp"
#include "support/engine_sandbox.hpp"

namespace velmora::application {
namespace {
namespace fs = std::filesystem;

std::unique_ptr<AudioSystem> make_audio_system() {
  auto audio = std::make_unique<AudioObjects>();
  audio->engine = std::make_unique<AudioEngine>();
  audio->track = std::make_unique<AudioTrack>();
  return std::make_unique<AudioSystem>(std::move(audio));
}

// Mix_QuerySpec returns 0 while no device is open; the three outputs are filled but not read here.
bool device_open() {
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

// Runs from build/bin, where the engine finds the generated assets.
TEST(AudioPlayback, GeneratedTrackPlaysAsOneLoopingVoiceFromTheThirdUpdate) {
  if (!fs::exists(AudioSystem::kTrackPath)) GTEST_SKIP() << "assets not generated";
  auto system = make_audio_system();
  ::testing::internal::CaptureStdout();
  system->init(nullptr, nullptr, nullptr, nullptr);
  const foundation::UserInput input;
  system->update(0.0f, input, 1.0f);
  system->update(0.016f, input, 1.0f);
  EXPECT_TRUE(device_open());
  EXPECT_EQ(Mix_Playing(-1), 0);
  system->update(0.016f, input, 1.0f);
  EXPECT_EQ(Mix_Playing(-1), 1);
  // Thirteen updates in all: starting the track again on a later one would raise the count above
  // 1.
  for (int i = 0; i < 10; ++i) system->update(0.016f, input, 1.0f);
  EXPECT_EQ(Mix_Playing(-1), 1);
  system->cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(device_open());
}

TEST(AudioPlayback, MissingTrackRunsSilentWithOneMessage) {
  testing::EngineSandbox sandbox;
  // The sandbox links the real assets in; replace the link (not its target) with an empty folder.
  fs::remove(sandbox.root() / "assets");
  fs::create_directory(sandbox.root() / "assets");

  auto system = make_audio_system();
  ::testing::internal::CaptureStdout();
  system->init(nullptr, nullptr, nullptr, nullptr);
  const foundation::UserInput input;
  // Five updates go past the third, where a present track would start, so a failure reported per
  // update would show as extra lines.
  for (int i = 0; i < 5; ++i) system->update(0.016f, input, 1.0f);
  EXPECT_EQ(Mix_Playing(-1), 0);
  system->cleanup();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Failed to load audio track ../../assets/VelmoraDemo.mp3: ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(device_open());
}

}  // namespace
}  // namespace velmora::application
