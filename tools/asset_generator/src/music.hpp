#pragma once

#include <cstdint>
#include <vector>

namespace velmora::asset_generator {

// Interleaved stereo samples in [-1, 1].
struct StereoTrack {
  int sample_rate = 0;
  std::vector<float> samples;  // left, right, left, right, ...

  std::size_t frame_count() const { return samples.size() / 2; }
  double duration_seconds() const { return static_cast<double>(frame_count()) / sample_rate; }
};

constexpr int kTrackSampleRate = 44100;
constexpr int kTrackBars = 4;
constexpr double kTrackBeatsPerMinute = 120.0;
// Four bars of four beats.
constexpr double kTrackSeconds = kTrackBars * 4 * 60.0 / kTrackBeatsPerMinute;

// The demo loop: a soft pad, a bass and a panned arpeggio over A minor, F, C and
// G. Every note starts and ends inside the loop, with its envelope at zero at
// both ends, and the loop begins and ends in silence, so playing it again and
// again has no jump in the waveform at the seam, whatever silence a decoder's
// padding adds there.
StereoTrack synthesise_demo_track();

// 16-bit PCM RIFF/WAVE bytes of the track (rounded, clipped to full scale).
std::vector<std::uint8_t> encode_wav(const StereoTrack& track);

}  // namespace velmora::asset_generator
