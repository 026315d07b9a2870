// The parser's file callbacks: URIs resolved relative to the file's folder, no other schemes.
#include "application/gltf/gltf_file_access.hpp"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

namespace velmora::application {

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  if (error || !in) return std::nullopt;
  // Sized once and read in one call: a big file's bytes one by one into a
  // growing vector cost more than parsing them.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  // A file that grew since its size was taken: the rest as it comes.
  if (in) bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes;
}

namespace {

// RFC 3986 scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":", before any '/'.
std::optional<std::string_view> scheme_of(std::string_view uri) {
  if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0]))) return std::nullopt;
  for (std::size_t i = 1; i < uri.size(); ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (c == ':') return uri.substr(0, i);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

GltfFileAccess::GltfFileAccess(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {
  prefix_ = base_dir_.string();
  if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

tinygltf::FsCallbacks GltfFileAccess::callbacks() {
  return tinygltf::FsCallbacks{&GltfFileAccess::file_exists, &GltfFileAccess::expand_file_path,
                               &GltfFileAccess::read_whole_file, &GltfFileAccess::write_whole_file, this};
}

std::optional<std::filesystem::path> GltfFileAccess::resolve(const std::string& joined) {
  // The parser tries the base folder and then "."; only the first is ours.
  if (joined.compare(0, prefix_.size(), prefix_) != 0) return std::nullopt;
  std::string_view relative = std::string_view(joined).substr(prefix_.size());
  if (const auto scheme = scheme_of(relative)) {
    if (!equals_ignoring_case(*scheme, "file")) {
      refused_uri_ = true;
      return std::nullopt;
    }
    relative.remove_prefix(scheme->size() + 1);
    if (relative.starts_with("//")) {  // an authority: a host or an absolute path
      refused_uri_ = true;
      return std::nullopt;
    }
  }
  if (relative.empty()) {  // a buffer without bytes in a JSON file
    missing_file_ = true;
    return std::nullopt;
  }
  if (relative.front() == '/' || relative.find('\0') != std::string_view::npos) {
    refused_uri_ = true;
    return std::nullopt;
  }
  return base_dir_ / std::filesystem::path(relative);
}

bool GltfFileAccess::file_exists(const std::string& path, void* self) {
  auto& access = *static_cast<GltfFileAccess*>(self);
  const auto file = access.resolve(path);
  if (!file) return false;
  std::error_code error;
  if (std::filesystem::is_regular_file(*file, error)) return true;
  access.missing_file_ = true;
  return false;
}

std::string GltfFileAccess::expand_file_path(const std::string& path, void*) { return path; }

bool GltfFileAccess::read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                                     void* self) {
  auto& access = *static_cast<GltfFileAccess*>(self);
  const auto file = access.resolve(path);
  std::error_code error;
  if (!file || !std::filesystem::is_regular_file(*file, error)) {
    access.missing_file_ = true;
    if (err) *err = "file not readable";
    return false;
  }
  auto bytes = read_file_bytes(*file);
  if (!bytes) {
    access.missing_file_ = true;
    if (err) *err = "file not readable";
    return false;
  }
  *out = std::move(*bytes);
  return true;
}

bool GltfFileAccess::write_whole_file(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err = "writing is not supported";
  return false;
}

}  // namespace velmora::application
