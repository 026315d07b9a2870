// A box written as glTF buffer bytes, accessors and buffer views, for tests
// that import it under a node of their choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>
#include <vector>

namespace velmora::testing {

// The box [kBoxLow, kBoxHigh], off the origin and of three different sides, so
// that a mirror or a half turn moves it and a wrong scale shows.
inline constexpr glm::vec3 kBoxLow(0.2f, 0.1f, 0.3f), kBoxHigh(1.0f, 0.5f, 0.6f);

struct GltfBox {
  std::vector<std::uint8_t> bytes;  // the one buffer
  nlohmann::json accessors = nlohmann::json::array();
  nlohmann::json buffer_views = nlohmann::json::array();
  nlohmann::json primitive;  // attributes and indices, no material
};

// The side of the box's face `face` (a unit axis, signed) that its u edge
// runs along: cross(u, v) = face for the face's v edge.
inline glm::vec3 box_face_u(const glm::vec3& face) {
  const int axis = face.x != 0.0f ? 0 : face.y != 0.0f ? 1 : 2;
  glm::vec3 u(0.0f);
  u[(axis + (face[axis] > 0.0f ? 1 : 2)) % 3] = 1.0f;
  return u;
}

// Four corners per face, its two triangles counter-clockwise seen from
// outside; with `with_normals` each corner carries its face's outward NORMAL
// and a TANGENT along the face's u edge with w = +1, else POSITION alone.
inline GltfBox gltf_box(bool with_normals) {
  std::vector<glm::vec3> positions, normals;
  std::vector<glm::vec4> tangents;
  std::vector<std::uint16_t> indices;
  for (int axis = 0; axis < 3; ++axis) {
    for (const float side : {-1.0f, 1.0f}) {
      glm::vec3 face(0.0f);
      face[axis] = side;
      const glm::vec3 u = box_face_u(face);
      const glm::vec3 v = glm::vec3(1.0f) - glm::abs(face) - u;
      const auto base = static_cast<std::uint16_t>(positions.size());
      for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)}) {
        // 0 picks the low end of an axis, 1 the high end.
        const glm::vec3 pick = glm::abs(face) * (side > 0.0f ? 1.0f : 0.0f) + u * corner.x + v * corner.y;
        positions.push_back(glm::mix(kBoxLow, kBoxHigh, pick));
        normals.push_back(face);
        tangents.emplace_back(u, 1.0f);
      }
      const auto at = [&](int k) { return static_cast<std::uint16_t>(base + k); };
      indices.insert(indices.end(), {at(0), at(1), at(2), at(0), at(2), at(3)});
    }
  }
  GltfBox box;
  const auto add = [&](const auto& values, const char* type, int component_type) {
    const std::size_t offset = box.bytes.size(), length = values.size() * sizeof(values[0]);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
    box.bytes.insert(box.bytes.end(), begin, begin + length);
    while (box.bytes.size() % 4) box.bytes.push_back(0);
    box.buffer_views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
    box.accessors.push_back({{"bufferView", box.buffer_views.size() - 1},
                             {"componentType", component_type},
                             {"count", values.size()},
                             {"type", type}});
    return box.accessors.size() - 1;
  };
  nlohmann::json attributes = {{"POSITION", add(positions, "VEC3", 5126)}};
  box.accessors.back()["min"] = {kBoxLow.x, kBoxLow.y, kBoxLow.z};
  box.accessors.back()["max"] = {kBoxHigh.x, kBoxHigh.y, kBoxHigh.z};
  if (with_normals) {
    attributes["NORMAL"] = add(normals, "VEC3", 5126);
    attributes["TANGENT"] = add(tangents, "VEC4", 5126);
  }
  box.primitive = {{"attributes", attributes}, {"indices", add(indices, "SCALAR", 5123)}};
  return box;
}

}  // namespace velmora::testing
