// Decoding a sound file into memory and looping it on one mixer channel.
#include "application/audio/audio_track.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fmt/core.h>

namespace velmora::application {

AudioTrack::~AudioTrack() {
  if (chunk_) Mix_FreeChunk(chunk_);
}

bool AudioTrack::load(const std::filesystem::path& path) {
  if (chunk_) {
    Mix_FreeChunk(chunk_);
    chunk_ = nullptr;
  }
  // Opened here rather than by the mixer, whose error for a missing file
  // does not say what was wrong.
  SDL_RWops* file = SDL_RWFromFile(path.string().c_str(), "rb");
  if (file) chunk_ = Mix_LoadWAV_RW(file, /* freesrc= */ 1);
  if (!chunk_) {
    fmt::print("Failed to load audio track {}: {}\n", path.string(), file ? Mix_GetError() : SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace velmora::application
