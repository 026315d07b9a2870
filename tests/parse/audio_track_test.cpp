/*
 * Checks loading and playing below the level of the audio system, with an AudioTrack that decodes
 * a file and an AudioEngine that owns the device. The fixture opens the engine before each of its
 * tests and closes it afterwards, and supplies a temporary folder for damaged files. Two further
 * tests use an engine of their own, to cover a device that cannot be opened and the closing of one
 * that was. Results are read from return values, captured stdout and SDL_mixer's own count of
 * playing channels.
 */
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "application/audio/audio_engine.hpp"
#include "application/audio/audio_track.hpp"
#include "support/temp_folder.hpp"

namespace velmora::application {
namespace {
namespace fs = std::filesystem;

// Relative to build/bin, as the engine sees it.
const fs::path kGeneratedTrack = "../../assets/VelmoraDemo.mp3";

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Kept as a bare pointer, so the name must outlive this object; a string literal does.
  const char* name_;
  // Empty when the variable was not set, so that the destructor removes it instead of leaving it
  // set to an empty string.
  std::optional<std::string> old_;
};

class AudioTrackTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs, so deinit is also called
  // after a failed init.
  void SetUp() override { ASSERT_TRUE(engine_.init()) << "SDL_AUDIODRIVER=dummy must give a device"; }
  void TearDown() override { engine_.deinit(); }

  fs::path write_file(const std::string& name, const std::vector<unsigned char>& bytes) const {
    const fs::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::vector<unsigned char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  AudioEngine engine_;
  testing::TempFolder folder_{"velmora-audio"};
  // Initialised from folder_, so it has to stay declared after it.
  const fs::path dir_ = folder_.path();
};

TEST_F(AudioTrackTest, GeneratedTrackDecodesAndLoopsOnOneChannel) {
  if (!fs::exists(kGeneratedTrack)) GTEST_SKIP() << "assets not generated";
  AudioTrack track;
  ASSERT_TRUE(track.load(kGeneratedTrack));
  ASSERT_TRUE(track.is_loaded());
  EXPECT_GT(track.chunk()->alen, 0u);
  track.set_looping(true);

  const int channel = engine_.play(track);
  ASSERT_GE(channel, 0);
  EXPECT_EQ(Mix_Playing(-1), 1);
  engine_.stop_all();
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(AudioTrackTest, MissingFilePrintsOneLineAndPlaysNothing) {
  AudioTrack track;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(track.load(dir_ / "absent.mp3"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Failed to load audio track " + (dir_ / "absent.mp3").string() + ": ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(track.is_loaded());
  EXPECT_EQ(engine_.play(track), -1);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

// Bytes that are no sound format, an MP3 header followed by garbage, and an
// empty file: none may crash the decoder, and a rejected file plays nothing.
TEST_F(AudioTrackTest, CorruptFilesLeaveTheTrackSilentOrDecoded) {
  std::vector<unsigned char> garbage(600);
  // A fixed formula gives the same bytes on each run: 7, 138, then 269 cut to 13.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 131 + 7);
  std::vector<unsigned char> mp3_header_then_garbage = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0x7f};
  mp3_header_then_garbage.insert(mp3_header_then_garbage.end(), garbage.begin(), garbage.end());
  std::vector<unsigned char> frame_sync_then_garbage = {0xff, 0xfb, 0x90, 0x64};
  frame_sync_then_garbage.insert(frame_sync_then_garbage.end(), garbage.begin(), garbage.end());

  const std::vector<std::pair<std::string, std::vector<unsigned char>>> cases = {
      {"garbage.mp3", garbage},
      {"id3.mp3", mp3_header_then_garbage},
      {"sync.mp3", frame_sync_then_garbage},
      {"empty.mp3", {}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    AudioTrack track;
    ::testing::internal::CaptureStdout();
    const bool loaded = track.load(write_file(name, bytes));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Either outcome is accepted for damaged input, as long as the return value and the track's
    // state agree.
    EXPECT_EQ(loaded, track.is_loaded());
    if (!loaded) {
      EXPECT_EQ(out.rfind("Failed to load audio track ", 0), 0u) << out;
      EXPECT_EQ(engine_.play(track), -1);
    }
  }
}

// A download cut short: the decoder keeps what it could read.
TEST_F(AudioTrackTest, TruncatedTrackDecodesWithoutOverrun) {
  if (!fs::exists(kGeneratedTrack)) GTEST_SKIP() << "assets not generated";
  std::vector<unsigned char> bytes = read_file(kGeneratedTrack);
  // Keeps the 1500-byte cut inside the vector and shorter than the whole file.
  ASSERT_GT(bytes.size(), 2000u);
  // For a file of 4001 bytes the cuts keep 1500, 2000 and 4000.
  for (size_t keep : {size_t{1500}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(keep);
    AudioTrack track;
    ::testing::internal::CaptureStdout();
    // The result is dropped because a cut file may load or not; each pass overwrites the same
    // file.
    track.load(write_file("cut.mp3", {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)}));
    ::testing::internal::GetCapturedStdout();
    if (track.is_loaded()) {
      track.set_looping(true);
      EXPECT_GE(engine_.play(track), 0);
      // The track dies at the end of this pass, so its looping playback is ended first.
      engine_.stop_all();
    }
  }
}

TEST(AudioEngine, WithoutADeviceStaysClosedWithOneMessage) {
  // Set before init, since SDL reads the variable when it starts audio; declared before the
  // engine, so it is restored after the engine is destroyed.
  ScopedEnv driver("SDL_AUDIODRIVER", "velmora-no-such-driver");
  AudioEngine engine;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(engine.init());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("No audio device, music is off: ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(engine.is_open());

  AudioTrack track;
  EXPECT_EQ(engine.play(track), -1);
  // Both calls must be harmless on an engine that never opened, and must not change its closed
  // state.
  engine.stop_all();
  engine.deinit();
  EXPECT_FALSE(engine.is_open());
}

TEST(AudioEngine, DeinitClosesTheDevice) {
  AudioEngine engine;
  ASSERT_TRUE(engine.init());
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  // Mix_QuerySpec returns how many times the device has been opened, so 1 means a single open,
  // which one deinit must bring back to 0.
  EXPECT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1);
  EXPECT_EQ(channels, 2);
  engine.deinit();
  EXPECT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 0);
}

}  // namespace
}  // namespace velmora::application
