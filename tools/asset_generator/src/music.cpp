/*
 * Composes and renders a short looping tune, and serialises stereo tracks as WAVE data. Notes are
 * laid out first with times in seconds; each is then rendered as envelope times waveform and added
 * to a double-precision mix. Only the finished mix is scaled, since its peak is unknown until
 * every note is in. The WAVE writer is independent of the synthesis and works from the samples and
 * rate of the track it is given.
 */
#include "music.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmora::asset_generator {

namespace {

// Seconds per beat: 60 / 120 = 0.5, so a bar lasts 2 s and the four bars 8 s.
constexpr double kBeat = 60.0 / kTrackBeatsPerMinute;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Equal temperament around note 69 at 440 Hz, doubling every 12 notes: 57 gives 220 Hz and 45
// gives 110 Hz.
double midi_frequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Raised-cosine ramp from 0 at t = 0 to 1 at t = length.
double ramp(double t, double length) {
  if (t <= 0.0) return 0.0;
  if (t >= length) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * t / length);
}

// One scheduled note. The final scaling to a fixed peak means that only the ratios between gains
// shape the result.
struct Note {
  double start;   // seconds
  double length;  // seconds; the envelope is zero at both ends
  int pitch;      // MIDI note
  double gain;
  double pan;  // -1 left .. 1 right
  enum class Voice { kPad, kBass, kPluck } voice;
};

// A few harmonics, with a small detune between the channels for width.
double voice_sample(Note::Voice voice, double phase) {
  // The phase is in radians. The sums can exceed 1, which the peak scaling later absorbs.
  switch (voice) {
    case Note::Voice::kPad:
      return std::sin(phase) + 0.35 * std::sin(2.0 * phase) + 0.18 * std::sin(3.0 * phase) +
             0.08 * std::sin(5.0 * phase);
    case Note::Voice::kBass: return std::sin(phase) + 0.25 * std::sin(2.0 * phase);
    case Note::Voice::kPluck: return std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.2 * std::sin(4.0 * phase);
  }
  return 0.0;
}

double envelope(const Note& note, double t) {
  // The ramp over note.length - t is the release, a mirrored attack that reaches zero at the
  // note's end. A pluck of 0.25 s has decayed to exp(-0.2 / 0.14), about 0.24, when its last 0.05
  // s begin to fade.
  switch (note.voice) {
    case Note::Voice::kPad: return ramp(t, 0.45) * ramp(note.length - t, 0.6);
    case Note::Voice::kBass: return ramp(t, 0.01) * std::exp(-t / 0.6) * ramp(note.length - t, 0.08);
    case Note::Voice::kPluck: return ramp(t, 0.004) * std::exp(-t / 0.14) * ramp(note.length - t, 0.05);
  }
  return 0.0;
}

std::vector<Note> compose() {
  // Chord tones (MIDI) and the bass root of each bar: Am, F, C, G.
  const std::array<std::array<int, 4>, kTrackBars> chords = {{
      {57, 60, 64, 69},
      {53, 57, 60, 65},
      {55, 60, 64, 67},
      {55, 59, 62, 67},
  }};
  const std::array<int, kTrackBars> roots = {45, 41, 48, 43};
  const std::array<int, 8> arpeggio = {0, 1, 2, 3, 2, 1, 2, 3};

  std::vector<Note> notes;
  for (int bar = 0; bar < kTrackBars; ++bar) {
    const double bar_start = bar * 4 * kBeat;
    // Pads overlap into the next bar, except the last one, which ends with the loop.
    const double pad_length = bar + 1 < kTrackBars ? 4 * kBeat + 0.5 : 4 * kBeat;
    // Only the first three chord tones are sustained, panned -0.35, 0 and 0.35; the fourth sounds
    // in the arpeggio alone.
    for (int tone = 0; tone < 3; ++tone) {
      notes.push_back({bar_start, pad_length, chords[bar][tone], 0.09, (tone - 1) * 0.35, Note::Voice::kPad});
    }
    for (int beat = 0; beat < 4; beat += 2) {
      notes.push_back({bar_start + beat * kBeat, 2 * kBeat, roots[bar], 0.30, 0.0, Note::Voice::kBass});
    }
    for (int step = 0; step < 8; ++step) {
      // Plucks play an octave above the pad: step 2 of the first bar is 64 + 12 = 76.
      const int pitch = chords[bar][arpeggio[step]] + 12;
      const double pan = step % 2 == 0 ? -0.6 : 0.6;
      // Eight half-beat notes fill the bar exactly; the last runs from 1.75 s to 2 s, so none
      // crosses the loop's seam.
      notes.push_back({bar_start + step * kBeat / 2, kBeat / 2, pitch, 0.16, pan, Note::Voice::kPluck});
    }
  }
  return notes;
}

}  // namespace

StereoTrack synthesise_demo_track() {
  StereoTrack track;
  track.sample_rate = kTrackSampleRate;
  const auto frames = static_cast<std::size_t>(std::lround(kTrackSeconds * kTrackSampleRate));
  std::vector<double> mix(frames * 2, 0.0);

  for (const Note& note : compose()) {
    const auto first = static_cast<std::size_t>(std::lround(note.start * kTrackSampleRate));
    const auto count = static_cast<std::size_t>(std::lround(note.length * kTrackSampleRate));
    const double frequency = midi_frequency(note.pitch);
    // Equal-power pan.
    const double angle = (note.pan + 1.0) * std::numbers::pi / 4.0;
    // The squares of cosine and sine sum to 1, so loudness holds across the pan range: the centre
    // gives about 0.707 to each side, and a pan of 0.6 gives 0.31 left and 0.95 right.
    const double gains[2] = {std::cos(angle) * note.gain, std::sin(angle) * note.gain};
    const double detune[2] = {0.9985, 1.0015};
    // The second condition keeps a note that runs past the end of the loop from writing outside
    // the mix.
    for (std::size_t i = 0; i < count && first + i < frames; ++i) {
      const double t = static_cast<double>(i) / kTrackSampleRate;
      const double level = envelope(note, t);
      for (int channel = 0; channel < 2; ++channel) {
        // Pads are tuned 0.15% flat on the left and sharp on the right, 439.34 and 440.66 Hz for a
        // 440 Hz note. Taking the phase from t, not from a running sum, starts each note at phase
        // zero and accumulates no rounding error.
        const double phase = kTwoPi * frequency * (note.voice == Note::Voice::kPad ? detune[channel] : 1.0) * t;
        mix[(first + i) * 2 + static_cast<std::size_t>(channel)] +=
            gains[channel] * level * voice_sample(note.voice, phase);
      }
    }
  }

  // Normalise to a peak of 0.8 full scale.
  double peak = 0.0;
  for (double value : mix) {
    peak = std::max(peak, std::abs(value));
  }
  // One factor for both channels keeps the stereo balance; a silent mix takes 1 to avoid dividing
  // by zero.
  const double scale = peak > 0.0 ? 0.8 / peak : 1.0;
  track.samples.resize(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    track.samples[i] = static_cast<float>(mix[i] * scale);
  }
  return track;
}

std::vector<std::uint8_t> encode_wav(const StereoTrack& track) {
  // Two bytes a sample. The header's size fields are 32 bits wide, so the data must stay below 4
  // GiB.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(track.samples.size() * 2);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(44 + data_bytes);
  auto text = [&](const char* s) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(s[i]));
  };
  auto u32 = [&](std::uint32_t v) {
    // Low byte first, as RIFF requires, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const std::uint32_t rate = static_cast<std::uint32_t>(track.sample_rate);
  text("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36.
  u32(36 + data_bytes);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(2);  // channels
  u32(rate);
  u32(rate * 4);  // bytes per second
  u16(4);         // bytes per frame
  u16(16);        // bits per sample
  text("data");
  u32(data_bytes);
  for (float sample : track.samples) {
    // Scaling by 32767 on both sides keeps the range symmetric, and the clamp keeps the value
    // within 16 bits: the 0.8 peak becomes 26214.
    const long value = std::lround(std::clamp(static_cast<double>(sample), -1.0, 1.0) * 32767.0);
    // The unsigned cast keeps the two's complement bits, so -1 is written as FF FF.
    u16(static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))));
  }
  return bytes;
}

}  // namespace velmora::asset_generator
