#include "music.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "file_io.hpp"
#include "mp3_encoder.hpp"
#include "temp_folder.hpp"

namespace velmora::asset_generator {
namespace {

using testing::TempFolder;

TEST(DemoTrack, IsStereoAtCdRateAndLoopsWithoutAJump) {
  const StereoTrack track = synthesise_demo_track();
  EXPECT_EQ(track.sample_rate, 44100);
  EXPECT_NEAR(track.duration_seconds(), kTrackSeconds, 1e-9);
  const std::size_t last = track.samples.size() - 2;
  for (int channel = 0; channel < 2; ++channel) {
    // The seam: the last frame runs into the first one with no step.
    EXPECT_LT(std::abs(track.samples[last + channel] - track.samples[static_cast<std::size_t>(channel)]), 1e-3f);
    EXPECT_LT(std::abs(track.samples[static_cast<std::size_t>(channel)]), 1e-3f);
  }
  double peak = 0.0;
  double difference = 0.0;
  for (std::size_t i = 0; i < track.samples.size(); i += 2) {
    peak = std::max(peak, static_cast<double>(std::abs(track.samples[i])));
    difference += std::abs(track.samples[i] - track.samples[i + 1]);
  }
  EXPECT_GT(peak, 0.5);
  EXPECT_LE(peak, 1.0);
  EXPECT_GT(difference / track.frame_count(), 0.01) << "left and right should differ";
}

TEST(DemoTrack, WaveHeaderDescribes16BitStereo) {
  StereoTrack track{44100, {0.5f, -0.5f, 1.0f, -1.0f}};
  const std::vector<std::uint8_t> wav = encode_wav(track);
  ASSERT_EQ(wav.size(), 44u + 8u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(wav[22], 2);  // channels
  EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 44100);
  EXPECT_EQ(wav[34], 16);  // bits
  const auto sample = [&](int i) { return static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8); };
  EXPECT_EQ(sample(0), 16384);
  EXPECT_EQ(sample(1), -16384);
  EXPECT_EQ(sample(2), 32767);
  EXPECT_EQ(sample(3), -32767);
}

// The engine's audio library decodes the file to the track's length, in stereo,
// and the decoded loop starts and ends quietly.
TEST(DemoTrack, Mp3DecodesWithSdlMixerToTheExpectedDuration) {
  TempFolder folder("velmora-mp3-test");
  const std::filesystem::path path = folder.path() / "track.mp3";
  write_file(path, encode_mp3(synthesise_demo_track(), folder.path()));
  // Only the MP3 remains: the scratch files are gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
            1);

  ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
  int frequency = 0;
  Uint16 format = 0;
  int channels = 0;
  ASSERT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1);
  ASSERT_EQ(format, AUDIO_S16SYS);
  Mix_Chunk* chunk = Mix_LoadWAV(path.string().c_str());
  ASSERT_NE(chunk, nullptr) << Mix_GetError();
  const double seconds = static_cast<double>(chunk->alen) / (2.0 * channels * frequency);
  // Within one MP3 frame: the decoder honours lame's gapless tag.
  EXPECT_NEAR(seconds, kTrackSeconds, 1152.0 / 44100.0);

  // Both ends of the decoded loop are near silence, so the seam has no step.
  const auto* samples = reinterpret_cast<const std::int16_t*>(chunk->abuf);
  const std::size_t count = chunk->alen / 2;
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_LT(std::abs(samples[i]), 64) << "start " << i;
    EXPECT_LT(std::abs(samples[count - 1 - i]), 64) << "end " << i;
  }
  Mix_FreeChunk(chunk);

  Mix_Music* music = Mix_LoadMUS(path.string().c_str());
  ASSERT_NE(music, nullptr) << Mix_GetError();
  EXPECT_NEAR(Mix_MusicDuration(music), kTrackSeconds, 1152.0 / 44100.0);
  Mix_FreeMusic(music);
  Mix_CloseAudio();
  SDL_Quit();
}

TEST(RunProgram, PassesArgumentsLiterallyAndReportsTheExitStatus) {
  // A shell would split and interpret these; test(1) sees them verbatim.
  EXPECT_EQ(run_program({"test", "a; exit 3", "=", "a; exit 3"}), 0);
  EXPECT_EQ(run_program({"test", "$(echo x)", "=", "x"}), 1);
  EXPECT_EQ(run_program({"false"}), 1);
}

TEST(RunProgram, MissingProgramThrows) { EXPECT_THROW(run_program({"velmora-no-such-program"}), std::runtime_error); }

TEST(Mp3Encoder, MissingLameIsAnErrorAndLeavesNoScratchFiles) {
  TempFolder folder("velmora-no-lame-test");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", folder.path().c_str(), 1);
  EXPECT_THROW(encode_mp3(StereoTrack{44100, std::vector<float>(2000, 0.0f)}, folder.path()), std::runtime_error);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace velmora::asset_generator
