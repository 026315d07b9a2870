// The audio output device on SDL_mixer.
#pragma once

#include "application/audio/audio_track.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// The audio output: opens the device through SDL_mixer, whose mixing runs on
// SDL's audio thread, and plays tracks on its channels. Without a device it
// stays closed and every call is silent.
class AudioEngine : foundation::NonCopyable<AudioEngine> {
 public:
  AudioEngine() = default;
  virtual ~AudioEngine();

  // Opens the default device at the mixer's default rate, stereo. A failure
  // prints one message and leaves the engine closed.
  virtual bool init();
  // Starts the track on a free channel, looping forever when the track loops.
  // Returns the channel, or -1 when nothing plays.
  virtual int play(const AudioTrack& track);
  virtual void stop_all();
  virtual void deinit();

  bool is_open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace velmora::application
