// A sound decoded into memory, played in a loop.
#pragma once

#include <filesystem>

#include "foundation/non_copyable.hpp"

struct Mix_Chunk;

namespace velmora::application {

// A sound decoded completely into memory, so the mixer never reads the file
// while playing. Needs the audio device open (the mixer decodes to its format).
class AudioTrack : foundation::NonCopyable<AudioTrack> {
 public:
  AudioTrack() = default;
  virtual ~AudioTrack();

  // Decodes the file; a missing or unreadable file prints one message and
  // leaves the track empty, which plays as silence.
  virtual bool load(const std::filesystem::path& path);
  virtual void set_looping(bool looping) { looping_ = looping; }

  bool looping() const { return looping_; }
  bool is_loaded() const { return chunk_ != nullptr; }
  Mix_Chunk* chunk() const { return chunk_; }

 private:
  Mix_Chunk* chunk_ = nullptr;
  bool looping_ = false;
};

}  // namespace velmora::application
