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

// Raised whenever any file comes out different, so that the files an older
// version made are made again.
inline constexpr int kGeneratorVersion = 2;

// The names of all six files, in the order they are made.
std::vector<const char*> asset_file_names();

struct AssetRun {
  std::vector<std::filesystem::path> written;
  // Present files this version did not make, left in place.
  std::vector<std::filesystem::path> kept;
};

// Creates the folder if needed and makes every file of asset_file_names()
// that is missing there, that the record (kManifestFile, beside them) says an
// older version made, or whose bytes are those of a version from before the
// record, then records what it wrote. Any other present file that the record
// does not name with its current bytes (a user's own) is kept, and named once
// as not made by this version.
// Prints one line for each file written or kept. Everything is deterministic,
// so a file made again by the same version is identical to the one it replaces.
AssetRun generate_assets(const std::filesystem::path& folder);

}  // namespace velmora::asset_generator
