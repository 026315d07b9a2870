#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

// A fresh folder under the system's temporary folder, named from `prefix` and
// made unique by mkdtemp (ctest runs cases as separate processes at once).
// It is removed with its contents when the object goes, so a test that owns
// one cleans up also when it fails or throws.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "velmora-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing
