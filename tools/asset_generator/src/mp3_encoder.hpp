#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "music.hpp"

namespace velmora::asset_generator {

// Encodes the track to MP3 with the packaged `lame` (found on PATH), started
// directly with an argument vector, never through a shell. The WAVE input and
// the MP3 output are temporary files in scratch_folder, removed afterwards.
// Throws std::runtime_error when lame cannot be started or does not succeed.
std::vector<std::uint8_t> encode_mp3(const StereoTrack& track, const std::filesystem::path& scratch_folder);

// Runs a program found on PATH with the given arguments (argv[0] is the
// program), waits for it and returns its exit status; throws when it cannot be
// started or ends by a signal.
int run_program(const std::vector<std::string>& argv);

}  // namespace velmora::asset_generator
