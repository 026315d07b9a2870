/*
 * Builds a temporary directory tree, makes its build/bin the working directory of the whole
 * process, and undoes both on destruction.
 */
#include "support/engine_sandbox.hpp"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace velmora::testing {
namespace fs = std::filesystem;

EngineSandbox::EngineSandbox() : previous_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "velmora-sandbox-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so pattern holds the real
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(root_ / "build" / "bin");
  const fs::path source = VELMORA_SOURCE_DIR;
  // The running binary's own build folder holds the compiled shaders.
  const fs::path shaders = previous_.parent_path() / "shaders";
  if (fs::exists(shaders)) fs::create_directory_symlink(shaders, root_ / "build" / "shaders");
  if (fs::exists(source / "assets")) fs::create_directory_symlink(source / "assets", root_ / "assets");
  fs::current_path(root_ / "build" / "bin");
}

EngineSandbox::~EngineSandbox() {
  std::error_code ignored;
  // The process leaves the tree before it is deleted. remove_all removes the symbolic links
  // themselves and does not follow them into the real shaders and assets.
  fs::current_path(previous_, ignored);
  fs::remove_all(root_, ignored);
}

void EngineSandbox::write_config(const std::string& text) const {
  std::ofstream(config_path(), std::ios::binary) << text;
}

}  // namespace velmora::testing
