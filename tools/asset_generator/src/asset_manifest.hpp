#pragma once

// The generator's record beside the assets of what it wrote there: for each
// file the generator version that made it and a hash of its bytes, so that a
// later version can tell its own older files, which it makes again, from files
// it did not make (a user's own, or one from before the record), which it keeps.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::asset_generator {

inline constexpr const char* kManifestFile = "asset_manifest.txt";

struct ManifestEntry {
  int version = 0;
  std::uint64_t hash = 0;

  bool operator==(const ManifestEntry&) const = default;
};

// By file name.
using AssetManifest = std::map<std::string, ManifestEntry>;

// 64-bit FNV-1a: enough to tell a file from the one that was recorded, not a
// defence against a forged one.
std::uint64_t content_hash(const std::vector<std::uint8_t>& bytes);

// One line a file, "<name> <version> <hash in 16 hex digits>", after a comment
// line. A missing file reads as an empty record; a line that does not parse is
// skipped, so its file counts as not made by the generator and is kept.
AssetManifest read_manifest(const std::filesystem::path& path);
std::vector<std::uint8_t> format_manifest(const AssetManifest& manifest);

}  // namespace velmora::asset_generator
