// A scene store with the root entity and a glTF loader on it, and glTF files
// written from JSON and buffer bytes, for the import tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <glm/gtc/quaternion.hpp>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "application/import/asset_loader.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/repository.hpp"
#include "support/recording_resource_allocator.hpp"
#include "support/temp_folder.hpp"

namespace velmora {

using application::AssetLoader;
using foundation::Repository;
namespace fs = std::filesystem;
using Json = nlohmann::json;

inline const fs::path kModels = fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";
inline const fs::path kInvalid = fs::path(VELMORA_SHARED_DIR) / "gltf" / "invalid";

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t chunk = std::uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= std::uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
    const std::size_t present = std::min<std::size_t>(3, bytes.size() - i);  // bytes in this group
    for (std::size_t k = 0; k < 4; ++k) out += k <= present ? digits[(chunk >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

template <typename T>
void append(std::vector<std::uint8_t>& bytes, std::initializer_list<T> values) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(values.begin());
  bytes.insert(bytes.end(), begin, begin + values.size() * sizeof(T));
  while (bytes.size() % 4) bytes.push_back(0);
}

// A store with the root entity, as the scene manager leaves it, and a loader on it.
class AssetLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    factory_.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    loader_.init(&allocator_, &repository_, &factory_);
    ::testing::internal::GetCapturedStdout();
  }

  // Writes a glTF file whose one buffer holds `bytes`; `document` supplies the rest.
  fs::path write(Json document, const std::vector<std::uint8_t>& bytes = {}) {
    document["asset"] = {{"version", "2.0"}};
    if (!bytes.empty()) {
      document["buffers"] = Json::array(
          {{{"byteLength", bytes.size()}, {"uri", "data:application/octet-stream;base64," + base64(bytes)}}});
    }
    const fs::path path = dir_ / "scene.gltf";
    std::ofstream(path) << document.dump();
    return path;
  }

  std::string load(const fs::path& path) {
    ::testing::internal::CaptureStdout();
    loader_.load_gltf(path);
    return ::testing::internal::GetCapturedStdout();
  }

  testing::RecordingResourceAllocator allocator_;
  Repository repository_;
  application::ComponentFactory factory_{&repository_};
  AssetLoader loader_;
  // The folder goes with the fixture, also when a test fails or throws.
  testing::TempFolder folder_{"velmora_import"};
  const fs::path dir_ = folder_.path();
};

}  // namespace velmora
