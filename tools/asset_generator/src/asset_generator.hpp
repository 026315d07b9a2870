#pragma once

#include <filesystem>
#include <vector>

namespace velmora::asset_generator {

// The files the engine loads from its assets folder, and how big they are made.
inline constexpr const char* kRotationNoiseFile = "rot_texture.bmp";
inline constexpr const char* kBlueNoiseFile = "blue_noise_512_512.png";
inline constexpr const char* kBrdfLutFile = "bdrf_lut.png";
inline constexpr const char* kEnvironmentFile = "san_giuseppe_bridge_4k_environment.hdr";
inline constexpr const char* kIrradianceFile = "san_giuseppe_bridge_4k_irradiance.hdr";
inline constexpr const char* kMusicFile = "VelmoraDemo.mp3";

inline constexpr int kRotationNoiseSize = 4;
inline constexpr int kBlueNoiseSize = 512;
inline constexpr int kBrdfLutSize = 256;
inline constexpr int kBrdfSampleCount = 2048;
inline constexpr int kEnvironmentWidth = 2048;
inline constexpr int kIrradianceWidth = 64;

// The names of all six files, in the order they are made.
std::vector<const char*> asset_file_names();

// Creates the folder if needed and makes every file of asset_file_names() that
// is missing there, printing one line for each file written; files already
// present are left untouched. Everything is deterministic, so a file made again
// is identical to the one it replaces. Returns the paths written.
std::vector<std::filesystem::path> generate_missing_assets(const std::filesystem::path& folder);

}  // namespace velmora::asset_generator
