// The file-system callbacks the glTF parser reads through.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::application {

// The bytes of a regular file, read in one go; empty when it is not one or cannot be read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// The file-system callbacks the parser reads external buffers and images through.
// A URI resolves only inside the glTF file's folder tree as a relative path
// (optionally written as a "file:" URI without authority); absolute paths and
// other schemes are refused, and nothing is looked up beside the working
// directory. Relative paths may use "..": that is how glTF files share folders.
class GltfFileAccess {
 public:
  explicit GltfFileAccess(std::filesystem::path base_dir);
  GltfFileAccess(const GltfFileAccess&) = delete;
  GltfFileAccess& operator=(const GltfFileAccess&) = delete;

  // Callbacks bound to this object; it must outlive the parser call.
  tinygltf::FsCallbacks callbacks();

  // The file a path built by the parser (base folder + "/" + decoded URI) names,
  // or empty when the URI is refused.
  std::optional<std::filesystem::path> resolve(const std::string& joined);

  bool refused_uri() const { return refused_uri_; }
  bool missing_file() const { return missing_file_; }

 private:
  static bool file_exists(const std::string& path, void* self);
  static std::string expand_file_path(const std::string& path, void* self);
  static bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* self);
  static bool write_whole_file(std::string* err, const std::string& path, const std::vector<unsigned char>& data,
                               void* self);

  std::filesystem::path base_dir_;
  std::string prefix_;  // base folder with a trailing separator
  bool refused_uri_ = false;
  bool missing_file_ = false;
};

}  // namespace velmora::application
