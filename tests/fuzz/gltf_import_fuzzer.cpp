// libFuzzer target for the whole glTF read and import: the input is written as
// a file and imported into a fresh scene store, as the editor's import does.
// No device: images get made-up handles, but their bytes are probed and decoded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <system_error>

#include "application/import/asset_loader.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/repository.hpp"
#include "support/recording_resource_allocator.hpp"

namespace fs = std::filesystem;

namespace {

// Resources larger than this are not linked: a big texture takes seconds to
// decode under the sanitizers, and every mutation of a file naming it would
// pay that again.
constexpr std::uintmax_t kMaxResourceBytes = 192 * 1024;

// The folder the inputs are written to, so that relative URIs resolve beside
// them; VELMORA_FUZZ_RESOURCES may name a folder whose files (a model's .bin
// and image files) are linked into it, by file name, first one wins.
fs::path& work_folder() {
  static fs::path folder;
  return folder;
}

void link_resources(const fs::path& resources, const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(resources, error); !error && it != fs::end(it); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const fs::path extension = it->path().extension();
    if (extension == ".gltf" || extension == ".glb" || extension == ".json") continue;
    if (it->file_size(error) > kMaxResourceBytes) continue;
    fs::create_symlink(fs::absolute(it->path()), folder / it->path().filename(), error);
    error.clear();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path folder = fs::temp_directory_path() / ("velmora-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  if (const char* resources = std::getenv("VELMORA_FUZZ_RESOURCES")) link_resources(resources, folder);
  work_folder() = folder;
  std::atexit([] {
    std::error_code error;
    fs::remove_all(work_folder(), error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path path = work_folder() / "input.gltf";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  // The store as the scene manager leaves it before an import: the root entity.
  velmora::testing::RecordingResourceAllocator allocator;
  velmora::foundation::Repository repository;
  velmora::application::ComponentFactory factory(&repository);
  factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  velmora::application::AssetLoader loader;
  loader.init(&allocator, &repository, &factory);
  // The import reports bad files by message; an exception escaping here is a
  // finding like a crash (libFuzzer aborts on it).
  loader.load_gltf(path);
  return 0;
}
