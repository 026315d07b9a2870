/*
 * Converts the manifest between its text form and a map from file name to version and hash, and
 * computes the hash that is stored there. What format_manifest writes, read_manifest can parse
 * again: the header starts with '#', which the reader passes over, and the hash has the fixed
 * width that parse_hash demands.
 */
#include "asset_manifest.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace velmora::asset_generator {

namespace {

constexpr const char* kHeader =
    "# Written by velmora_asset_generator: the files it made here, the version that made each, and a hash of its "
    "bytes.\n";

// Exactly 16 hex digits, nothing else.
bool parse_hash(const std::string& text, std::uint64_t& hash) {
  if (text.size() != 16) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hash, 16);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::uint64_t content_hash(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

AssetManifest read_manifest(const std::filesystem::path& path) {
  AssetManifest manifest;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::string version;
    std::string hash;
    std::string rest;
    // Requires exactly three fields; a file name containing a space would give a fourth, and the
    // line would be dropped.
    if (!(fields >> name >> version >> hash) || (fields >> rest)) continue;
    ManifestEntry entry;
    // Checking `end` as well rejects trailing characters: "2x" parses as 2 but stops at the x.
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), entry.version);
    if (error != std::errc() || end != version.data() + version.size() || !parse_hash(hash, entry.hash)) continue;
    // If a name occurs twice, the later line wins.
    manifest[name] = entry;
  }
  return manifest;
}

std::vector<std::uint8_t> format_manifest(const AssetManifest& manifest) {
  std::string text = kHeader;
  // The map iterates in name order, so equal manifests give identical bytes.
  for (const auto& [name, entry] : manifest) {
    text += fmt::format("{} {} {:016x}\n", name, entry.version, entry.hash);
  }
  return {text.begin(), text.end()};
}

}  // namespace velmora::asset_generator
