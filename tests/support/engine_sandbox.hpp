#pragma once

#include <filesystem>

namespace velmora::testing {

// A throw-away tree laid out like the repository (root/build/bin as working
// directory, shaders and assets linked in), so that the engine's relative paths
// ("../config.json", "../shaders/", "../../assets") never touch the real ones.
class EngineSandbox {
 public:
  EngineSandbox();
  ~EngineSandbox();
  EngineSandbox(const EngineSandbox&) = delete;
  EngineSandbox& operator=(const EngineSandbox&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path config_path() const { return root_ / "build" / "config.json"; }
  void write_config(const std::string& text) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path root_;
};

}  // namespace velmora::testing
