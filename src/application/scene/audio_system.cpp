// Opening the audio output and starting the music.
#include "application/scene/audio_system.hpp"

#include <utility>

namespace velmora::application {

AudioSystem::AudioSystem(std::unique_ptr<AudioObjects> audio) : audio_(std::move(audio)) {}

void AudioSystem::prepare() {
  // The mixer decodes into the open device's format; without a device the
  // engine has already said why the music is off.
  if (audio_->engine->init()) audio_->track->load(kTrackPath);
  audio_->track->set_looping(true);
}

void AudioSystem::update(float /*delta_time*/, const foundation::UserInput& /*input*/, float /*aspect_ratio*/) {
  ++update_count_;
  if (update_count_ == 3) audio_->engine->play(*audio_->track);
}

void AudioSystem::cleanup() {
  audio_->engine->stop_all();
  audio_->engine->deinit();
}

}  // namespace velmora::application
