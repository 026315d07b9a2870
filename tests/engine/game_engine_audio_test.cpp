/*
 * Checks when the engine starts and stops its music, and that a missing track costs one message
 * and nothing more. The fixture resets the global configuration, writes one with a small window
 * and validation layers into a sandbox, and at tear-down fails the test for each validation
 * message recorded. The tests step the engine by hand and ask SDL_mixer directly what is playing.
 */
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "application/engine/game_engine.hpp"
#include "foundation/engine_config.hpp"
#include "support/engine_sandbox.hpp"
#include "support/validation_recorder.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;

constexpr const char* kTrack = "VelmoraDemo.mp3";

size_t count_lines_starting(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  size_t count = 0;
  // Searching backwards from position 0 can match only at the start of the line.
  for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

class GameEngineAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration is one object for the whole process, so values from an earlier test would
    // otherwise remain.
    foundation::EngineConfig::get() = foundation::EngineConfig{};
    sandbox_.write_config(R"({"windowedWidth": 200, "windowedHeight": 100, "useValidationLayers": true,
                              "enableVulkanRayTracing": false})");
    // Set before init(), so that messages from start-up can be recorded too.
    engine_.gpu().set_debug_message_sink(&validation_);
  }
  void TearDown() override {
    for (const auto& message : validation_.messages()) ADD_FAILURE() << "validation: " << message;
  }

  // Every generated asset but the music track.
  void drop_the_track() {
    const fs::path assets = sandbox_.root() / "assets";
    // The link's target has to be read before the link is removed. Removing the link leaves the
    // real directory untouched, and the new directory then links to its entries one by one.
    const fs::path real = fs::exists(assets) ? fs::read_symlink(assets) : fs::path();
    fs::remove(assets);
    fs::create_directory(assets);
    if (real.empty()) return;
    for (const auto& entry : fs::directory_iterator(real)) {
      if (entry.path().filename() != kTrack) fs::create_symlink(entry.path(), assets / entry.path().filename());
    }
  }

  // Members are destroyed in reverse order, so the sandbox and the recorder, whose address the
  // engine's GPU was given, outlive the engine.
  testing::EngineSandbox sandbox_;
  testing::ValidationRecorder validation_;
  GameEngine engine_;
};

TEST_F(GameEngineAudioTest, MusicStartsWithTheSecondRenderedFrameAndStopsAtShutdown) {
  if (!fs::exists(sandbox_.root() / "assets" / kTrack)) GTEST_SKIP() << "assets not generated";
  engine_.init();  // the start-up update is the first
  engine_.run_iteration();
  // Channel -1 asks for the number of channels playing, so the value 1 further down also rules out
  // a second copy of the track.
  EXPECT_EQ(Mix_Playing(-1), 0);
  engine_.run_iteration();
  EXPECT_EQ(Mix_Playing(-1), 1);
  engine_.run_iteration();
  EXPECT_EQ(Mix_Playing(-1), 1);
  engine_.cleanup();
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  // Returns how many times the audio device is open; 0 means that cleanup() closed it.
  EXPECT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 0);
}

TEST_F(GameEngineAudioTest, MissingTrackLeavesTheEngineRunningWithOneMessage) {
  drop_the_track();
  ::testing::internal::CaptureStdout();
  engine_.init();
  for (int i = 0; i < 4; ++i) engine_.run_iteration();
  engine_.cleanup();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // One message after four iterations shows that the failed load is not reported again on each
  // frame.
  EXPECT_EQ(count_lines_starting(out, "Failed to load audio track ../../assets/VelmoraDemo.mp3: "), 1u) << out;
  EXPECT_EQ(count_lines_starting(out, "No audio device"), 0u) << out;
  EXPECT_EQ(count_lines_starting(out, "Engine initialized"), 1u) << out;
  EXPECT_EQ(engine_.frame_number(), 4u);
}

}  // namespace
}  // namespace velmora
