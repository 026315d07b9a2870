// Node matrices read straight from a glTF file's JSON, apart from the engine's
// own transform composition, as references for where imported things belong.
#pragma once

#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <nlohmann/json.hpp>

namespace velmora::testing {

// A node's local matrix from its JSON: the matrix itself, or T * R * S.
inline glm::mat4 gltf_local_matrix(const nlohmann::json& node) {
  if (node.contains("matrix")) {
    glm::mat4 m;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = node["matrix"][i].get<float>();
    return m;
  }
  const auto vec3_of = [](const nlohmann::json& a) {
    return glm::vec3(a[0].get<float>(), a[1].get<float>(), a[2].get<float>());
  };
  const nlohmann::json r = node.value("rotation", nlohmann::json::array({0, 0, 0, 1}));
  const glm::quat rotation(r[3].get<float>(), r[0].get<float>(), r[1].get<float>(), r[2].get<float>());
  return glm::translate(glm::mat4(1.0f), vec3_of(node.value("translation", nlohmann::json::array({0, 0, 0})))) *
         glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), vec3_of(node.value("scale", nlohmann::json::array({1, 1, 1}))));
}

// The world matrix of node `index`: the local matrices from the file's root down.
inline glm::mat4 gltf_world_matrix(const nlohmann::json& document, std::size_t index) {
  std::map<std::size_t, std::size_t> parent_of;
  const nlohmann::json& nodes = document["nodes"];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const nlohmann::json& child : nodes[i].value("children", nlohmann::json::array())) {
      parent_of[child.get<std::size_t>()] = i;
    }
  }
  glm::mat4 world = gltf_local_matrix(nodes[index]);
  for (auto up = parent_of.find(index); up != parent_of.end(); up = parent_of.find(up->second)) {
    world = gltf_local_matrix(nodes[up->second]) * world;
  }
  return world;
}

}  // namespace velmora::testing
