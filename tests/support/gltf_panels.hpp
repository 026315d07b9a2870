#pragma once

// A glTF 2.0 file written for a test: flat square panels facing +y, each its
// own mesh and node, with a material of the test's choosing and textures of
// one texel value each or of given pixels. The buffer and the PNG images are
// files beside it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>
#include <vector>

namespace velmora::testing {

class GltfPanels {
 public:
  // A 2 by 2 texture of one RGBA8 texel value; returns its glTF texture index.
  int add_texture(std::array<uint8_t, 4> rgba);
  // A width by height texture of RGBA8 texels, rows top to bottom; returns its glTF texture index.
  int add_texture(int width, int height, std::vector<unsigned char> rgba);
  // A panel of side 2 * half_size around `centre`, facing +y turned by
  // `rotation`, u along +x and v along +z before the turn, with NORMAL and
  // TEXCOORD_0 (no TANGENT). `material` is a glTF material object; null gives
  // a primitive without a material.
  void add_panel(glm::vec3 centre, float half_size, nlohmann::json material,
                 glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  // Writes `path` and, beside it, its buffer and images.
  void write(const std::filesystem::path& path) const;

 private:
  struct Texture {
    int width;
    int height;
    std::vector<unsigned char> rgba;
  };
  std::vector<Texture> textures_;
  struct Panel {
    glm::vec3 centre;
    float half_size;
    glm::quat rotation;
  };
  std::vector<Panel> panels_;
  std::vector<nlohmann::json> materials_;
};

}  // namespace velmora::testing
