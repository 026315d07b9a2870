/*
 * Ties a test's scratch directory to a scope: construction clears and creates it, destruction
 * deletes it.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace velmora::asset_generator::testing {

// A fresh folder under the system's temporary directory, removed with its contents.
class TempFolder {
 public:
  // The process id keeps test processes apart; folders alive together in one process need
  // different names.
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // With an error_code, remove_all reports failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::asset_generator::testing
