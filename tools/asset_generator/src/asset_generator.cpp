/*
 * Fills a folder with the generated assets, making only the files that need it. A table pairs each
 * file name with a function that returns the finished bytes, and generate_assets walks that table,
 * choosing to skip, keep or make each file from its content hash, its manifest entry and the
 * hashes of earlier output. The manifest is read before the loop, edited in memory as the files
 * are handled, and saved after the last one. The environment and irradiance recipes share one sky
 * map, which is computed only if one of them runs.
 */
#include "asset_generator.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>

#include "asset_manifest.hpp"
#include "blue_noise.hpp"
#include "brdf_lut.hpp"
#include "earlier_files.hpp"
#include "file_io.hpp"
#include "irradiance.hpp"
#include "mp3_encoder.hpp"
#include "music.hpp"
#include "rotation_noise.hpp"
#include "sky.hpp"

namespace velmora::asset_generator {

namespace {

// Fixed seeds: the files must come out the same on every run and machine.
constexpr std::uint64_t kRotationSeed = 0x5EED0001u;
constexpr std::uint64_t kBlueNoiseSeed = 0x5EED0002u;

struct Recipe {
  // Also the key of the file's manifest entry, so renaming a file leaves its old entry unmatched.
  const char* file_name;
  // Called only once a file is known to need writing, so building the table generates nothing.
  std::function<std::vector<std::uint8_t>()> make;
};

// The irradiance map needs the environment; it is made once for both.
class SkyMaps {
 public:
  const HdrImage& environment() {
    if (!environment_) {
      environment_ = make_sky_environment(Sky::clear_day(), kEnvironmentWidth);
    }
    return *environment_;
  }

 private:
  // Empty until a recipe first asks for it, and never replaced after that, so returned references
  // last as long as this object.
  std::optional<HdrImage> environment_;
};

// The sky recipes capture `sky` by reference, so it must outlive the returned table, while the
// music recipe holds its own copy of the folder.
std::vector<Recipe> recipes(const std::filesystem::path& folder, SkyMaps& sky) {
  return {
      {kRotationNoiseFile,
       [] {
         return encode_bmp(make_rotation_noise(kRotationNoiseSize, kRotationSeed), kRotationNoiseSize,
                           kRotationNoiseSize, 3);
       }},
      {kBlueNoiseFile,
       [] {
         return encode_png(make_blue_noise_rgba(kBlueNoiseSize, kBlueNoiseSeed), kBlueNoiseSize, kBlueNoiseSize, 4);
       }},
      {kBrdfLutFile,
       [] { return encode_png(make_brdf_lut(kBrdfLutSize, kBrdfSampleCount), kBrdfLutSize, kBrdfLutSize, 3); }},
      {kEnvironmentFile,
       [&sky] {
         const HdrImage& environment = sky.environment();
         return encode_hdr(environment.rgb, environment.width, environment.height);
       }},
      {kIrradianceFile,
       [&sky] {
         const HdrImage map = make_irradiance_map(sky.environment(), kIrradianceWidth);
         return encode_hdr(map.rgb, map.width, map.height);
       }},
      {kMusicFile, [folder] { return encode_mp3(synthesise_demo_track(), folder); }},
  };
}

}  // namespace

// Repeats the names and order of recipes() by hand, so a change to either list must be made in
// both.
std::vector<const char*> asset_file_names() {
  return {kRotationNoiseFile, kBlueNoiseFile, kBrdfLutFile, kEnvironmentFile, kIrradianceFile, kMusicFile};
}

AssetRun generate_assets(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path manifest_path = folder / kManifestFile;
  AssetManifest manifest = read_manifest(manifest_path);
  const AssetManifest recorded = manifest;
  SkyMaps sky;
  AssetRun run;
  for (const Recipe& recipe : recipes(folder, sky)) {
    const std::filesystem::path path = folder / recipe.file_name;
    bool older = false;
    if (std::filesystem::exists(path)) {
      // Ours when the record names these very bytes.
      const std::uint64_t hash = content_hash(read_file(path));
      const auto entry = manifest.find(recipe.file_name);
      const bool ours = entry != manifest.end() && entry->second.hash == hash;
      // Tests for equality, so a file recorded as version 3 does not stop here in a version 2
      // generator: `older` comes out false and the file is reported as kept.
      if (ours && entry->second.version == kGeneratorVersion) continue;
      // Older by the record, or by bytes that a version from before the record wrote.
      older = ours ? entry->second.version < kGeneratorVersion : made_before_the_record(recipe.file_name, hash);
      if (!older) {
        // A record of other bytes goes; a newer version's file keeps its record.
        if (!ours && entry != manifest.end()) manifest.erase(entry);
        fmt::print(
            "Kept {}: it was not made by this version of the asset generator; delete it to have it made again.\n",
            path.string());
        run.kept.push_back(path);
        continue;
      }
    }
    const std::vector<std::uint8_t> bytes = recipe.make();
    write_file_atomically(path, bytes);
    manifest[recipe.file_name] = {kGeneratorVersion, content_hash(bytes)};
    if (older) {
      fmt::print("Generated {} again: an older version of the generator made it\n", path.string());
    } else {
      fmt::print("Generated {}\n", path.string());
    }
    run.written.push_back(path);
  }
  // A run that changes no entry leaves the manifest file untouched; an erased entry counts as a
  // change even if no asset was written.
  if (manifest != recorded) write_file_atomically(manifest_path, format_manifest(manifest));
  return run;
}

}  // namespace velmora::asset_generator
