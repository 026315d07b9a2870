/*
 * Checks which calls an audio system makes to its engine and track, and in what order, using fakes
 * that append words to one shared log. make_system hands both fakes to the system and runs init,
 * so the log already has entries before a first update; tests of later calls clear it. The fakes
 * hold the log by reference, so it must be declared before the system and outlive it.
 */
#include "application/scene/audio_system.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/user_input.hpp"

namespace velmora::application {
namespace {

using Log = std::vector<std::string>;

// Records the calls the system makes, in order, without touching a device.
class RecordingEngine : public AudioEngine {
 public:
  explicit RecordingEngine(Log& log, bool device = true) : log_(log), device_(device) {}
  bool init() override {
    log_.push_back("open");
    // A false device still logs "open", so a failed opening can be told from one that was never
    // tried.
    return device_;
  }
  int play(const AudioTrack& track) override {
    log_.push_back(track.looping() ? "play looping" : "play once");
    return 0;
  }
  void stop_all() override { log_.push_back("halt"); }
  void deinit() override { log_.push_back("close"); }

 private:
  Log& log_;
  bool device_;
};

class RecordingTrack : public AudioTrack {
 public:
  explicit RecordingTrack(Log& log) : log_(log) {}
  bool load(const std::filesystem::path& path) override {
    log_.push_back("load " + path.string());
    return true;
  }
  void set_looping(bool looping) override {
    log_.push_back(looping ? "loop" : "no loop");
    // The base keeps the flag that play reads through looping(); without this call the log would
    // not say "play looping".
    AudioTrack::set_looping(looping);
  }

 private:
  Log& log_;
};

std::unique_ptr<AudioSystem> make_system(Log& log, bool device = true) {
  auto audio = std::make_unique<AudioObjects>();
  audio->engine = std::make_unique<RecordingEngine>(log, device);
  audio->track = std::make_unique<RecordingTrack>(log);
  auto system = std::make_unique<AudioSystem>(std::move(audio));
  system->init(nullptr, nullptr, nullptr, nullptr);
  return system;
}

TEST(AudioSystem, PrepareOpensThenLoadsThenLoops) {
  Log log;
  auto system = make_system(log);
  EXPECT_EQ(log, (Log{"open", "load ../../assets/VelmoraDemo.mp3", "loop"}));
}

TEST(AudioSystem, PlaysExactlyOnceOnTheThirdUpdate) {
  Log log;
  auto system = make_system(log);
  log.clear();
  const foundation::UserInput input;
  system->update(0.0f, input, 1.0f);
  system->update(0.016f, input, 1.0f);
  EXPECT_TRUE(log.empty());
  system->update(0.016f, input, 1.0f);
  EXPECT_EQ(log, Log{"play looping"});
  for (int i = 0; i < 20; ++i) system->update(0.016f, input, 1.0f);
  EXPECT_EQ(log, Log{"play looping"});
}

TEST(AudioSystem, CleanupHaltsThenCloses) {
  Log log;
  auto system = make_system(log);
  const foundation::UserInput input;
  // Three updates get past the start of playback, so cleanup runs on a system that has played.
  for (int i = 0; i < 3; ++i) system->update(0.0f, input, 1.0f);
  log.clear();
  system->cleanup();
  EXPECT_EQ(log, (Log{"halt", "close"}));
}

// The mixer cannot decode without an open device; the engine's message is the only one.
TEST(AudioSystem, WithoutADeviceTheTrackIsNotLoaded) {
  Log log;
  auto system = make_system(log, /*device=*/false);
  // Only the load is skipped; looping is still set on the track.
  EXPECT_EQ(log, (Log{"open", "loop"}));
}

}  // namespace
}  // namespace velmora::application
