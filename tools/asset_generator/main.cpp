// Writes the engine's generated assets into the folder given as the only
// argument, making the files that are missing or that an older version made.
#include <fmt/format.h>

#include <exception>
#include <filesystem>

#include "asset_generator.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print("Usage: velmora_asset_generator <assets folder>\n");
    return 2;
  }
  try {
    velmora::asset_generator::generate_assets(std::filesystem::path(argv[1]));
  } catch (const std::exception& error) {
    fmt::print("Asset generation failed: {}\n", error.what());
    return 1;
  }
  return 0;
}
