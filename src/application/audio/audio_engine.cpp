// The audio output device on SDL_mixer: open, stop every channel, close.
#include "application/audio/audio_engine.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fmt/core.h>

namespace velmora::application {

namespace {
constexpr int kStereo = 2;
constexpr int kChunkSamples = 2048;
}  // namespace

AudioEngine::~AudioEngine() {
  // Normally closed by deinit; never leave SDL's audio thread running past us.
  if (open_) AudioEngine::deinit();
}

bool AudioEngine::init() {
  if (open_) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fmt::print("No audio device, music is off: {}\n", SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, kStereo, kChunkSamples) != 0) {
    fmt::print("No audio device, music is off: {}\n", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  open_ = true;
  return true;
}

int AudioEngine::play(const AudioTrack& track) {
  if (!open_ || !track.is_loaded()) return -1;
  const int loops = track.looping() ? -1 : 0;
  const int channel = Mix_PlayChannel(-1, track.chunk(), loops);
  if (channel < 0) fmt::print("Failed to play audio track: {}\n", Mix_GetError());
  return channel;
}

void AudioEngine::stop_all() {
  if (open_) Mix_HaltChannel(-1);
}

void AudioEngine::deinit() {
  if (!open_) return;
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  open_ = false;
}

}  // namespace velmora::application
