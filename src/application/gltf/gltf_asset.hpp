// GltfAsset: a parsed glTF file with its lights, cameras, node transforms and image bytes.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::application {

// A node's local transform; matrices arrive decomposed.
struct GltfTransform {
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm order w, x, y, z
  glm::vec3 scale{1.0f};
};

struct GltfNode {
  std::string name;
  std::optional<std::size_t> mesh;
  std::optional<std::size_t> camera;
  std::optional<std::size_t> light;  // KHR_lights_punctual
  std::vector<std::size_t> children;
  GltfTransform transform;
};

// KHR_lights_punctual light. Optional fields are empty when the file leaves them
// out, so the importer can apply its own defaults.
struct GltfLight {
  enum class Type { Directional, Point, Spot };
  std::string name;
  Type type = Type::Point;
  glm::vec3 color{1.0f};
  float intensity = 1.0f;
  std::optional<float> range;
  std::optional<float> inner_cone_angle;
  std::optional<float> outer_cone_angle;
};

// A camera's numbers as the file writes them, in double: values that differ
// there may round to one float (planes that nearly meet, a field of view just
// below pi), and what glTF allows is decided on the file's own.
struct GltfPerspective {
  double yfov = 0.0;
  std::optional<double> aspect_ratio;
  double znear = 0.0;
  std::optional<double> zfar;
};

struct GltfOrthographic {
  double xmag = 0.0;
  double ymag = 0.0;
  double znear = 0.0;
  double zfar = 0.0;
};

struct GltfCamera {
  std::string name;
  std::variant<GltfPerspective, GltfOrthographic> projection;
};

// Where an image's encoded bytes come from. Bytes that the file holds (data URIs,
// files beside it, buffer views) are already in memory; a URI that was not read
// (a foreign scheme, an absolute path, a missing file) stays as its text.
struct ImageBytes {
  std::vector<std::uint8_t> bytes;
};
struct ImageBufferView {
  std::size_t buffer_view = 0;
  std::vector<std::uint8_t> bytes;  // the view's range, copied after it was checked
};
struct ImageUri {
  std::string uri;
};
using ImageSource = std::variant<std::monostate, ImageBytes, ImageBufferView, ImageUri>;

struct GltfImage {
  std::string name;
  std::string mime_type;
  ImageSource source;
};

// One parsed and validated glTF file. Every index inside it is in range, every
// accessor lies inside its buffer view and every view inside its buffer, and the
// nodes form a forest. Meshes, accessors, buffers, materials, textures, samplers
// and animations are read from `model`; nodes, lights, cameras and images from
// the records here, which carry what the parser does not keep.
struct GltfAsset {
  tinygltf::Model model;
  // The size of the file itself (its buffers come on top): what elements
  // without a buffer view must stay within.
  std::size_t file_size = 0;
  std::vector<GltfNode> nodes;
  std::vector<GltfLight> lights;
  std::vector<GltfCamera> cameras;
  std::vector<GltfImage> images;
};

}  // namespace velmora::application
