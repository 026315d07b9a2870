// GltfReader: one glTF 2.0 file read and validated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "application/gltf/gltf_asset.hpp"
#include "application/gltf/gltf_error.hpp"

namespace velmora::application {

struct GltfReadResult {
  std::optional<GltfAsset> asset;  // empty on failure
  GltfError error = GltfError::None;
  std::string detail;  // a sentence on the failure, where there is more to say than the code
};

// Reads one glTF 2.0 file, JSON or ".glb" (told apart by the first bytes, not the
// name), with its external buffers and images, relative to the file's folder.
// Accepts a missing "asset" member, refuses files whose "extensionsRequired" names
// an extension outside KHR_lights_punctual, KHR_materials_ior,
// KHR_materials_clearcoat, KHR_materials_emissive_strength and
// KHR_materials_sheen, refuses files whose "asset.minVersion" is later than 2.0
// (or not a version), decomposes node matrices, keeps images as their encoded
// bytes, and validates the result (see validate_gltf).
class GltfReader {
 public:
  static GltfReadResult read(const std::filesystem::path& path);
};

}  // namespace velmora::application
