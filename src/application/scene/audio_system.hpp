// AudioSystem: the background music.
#pragma once

#include <cstdint>
#include <memory>

#include "application/audio/audio_engine.hpp"
#include "application/audio/audio_track.hpp"
#include "application/scene/base_system.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// The audio output and the decoded music. The track goes first on
// destruction, after the engine has been shut down by cleanup.
struct AudioObjects {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<AudioTrack> track;
};

// Plays the background music in a loop from the third update until shutdown.
// Without an audio device or without the track the engine runs silent.
class AudioSystem : public BaseSystem, foundation::NonCopyable<AudioSystem> {
 public:
  static constexpr const char* kTrackPath = "../../assets/VelmoraDemo.mp3";

  explicit AudioSystem(std::unique_ptr<AudioObjects> audio);

  // Starts the track once, on the third call: the first is the start-up
  // update, so the music begins with the second rendered frame.
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  // Stops playback, then closes the device.
  void cleanup() override;

  uint32_t update_count() const { return update_count_; }

 protected:
  // Opens the device, decodes the track and makes it loop.
  void prepare() override;

 private:
  std::unique_ptr<AudioObjects> audio_;
  uint32_t update_count_ = 0;
};

}  // namespace velmora::application
