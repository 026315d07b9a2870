// Node matrices read straight from a glTF file's JSON, in double precision and
// apart from the engine's own transform composition, as references for where
// imported things belong.
#pragma once

#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <nlohmann/json.hpp>

namespace velmora::testing {

// A node's local matrix from its JSON: the matrix itself, or T * R * S.
inline glm::dmat4 gltf_local_matrix(const nlohmann::json& node) {
  if (node.contains("matrix")) {
    glm::dmat4 m;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = node["matrix"][i].get<double>();
    return m;
  }
  const auto dvec3_of = [](const nlohmann::json& a) {
    return glm::dvec3(a[0].get<double>(), a[1].get<double>(), a[2].get<double>());
  };
  const nlohmann::json r = node.value("rotation", nlohmann::json::array({0, 0, 0, 1}));
  const glm::dquat rotation(r[3].get<double>(), r[0].get<double>(), r[1].get<double>(), r[2].get<double>());
  return glm::translate(glm::dmat4(1.0), dvec3_of(node.value("translation", nlohmann::json::array({0, 0, 0})))) *
         glm::mat4_cast(glm::normalize(rotation)) *
         glm::scale(glm::dmat4(1.0), dvec3_of(node.value("scale", nlohmann::json::array({1, 1, 1}))));
}

// The world matrix of node `index`: the local matrices from the file's root down.
inline glm::dmat4 gltf_world_matrix(const nlohmann::json& document, std::size_t index) {
  std::map<std::size_t, std::size_t> parent_of;
  const nlohmann::json& nodes = document["nodes"];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const nlohmann::json& child : nodes[i].value("children", nlohmann::json::array())) {
      parent_of[child.get<std::size_t>()] = i;
    }
  }
  glm::dmat4 world = gltf_local_matrix(nodes[index]);
  for (auto up = parent_of.find(index); up != parent_of.end(); up = parent_of.find(up->second)) {
    world = gltf_local_matrix(nodes[up->second]) * world;
  }
  return world;
}

// A node's "rotation" member: `degrees` about `axis`.
inline nlohmann::json gltf_rotation(double degrees, const glm::dvec3& axis) {
  const glm::dquat q = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
  return {q.x, q.y, q.z, q.w};
}

// A node's TRS members replaced by the matrix they make.
inline void gltf_write_as_matrix(nlohmann::json& node) {
  const glm::dmat4 matrix = gltf_local_matrix(node);
  node.erase("translation");
  node.erase("rotation");
  node.erase("scale");
  node["matrix"] = nlohmann::json::array();
  for (int i = 0; i < 16; ++i) node["matrix"].push_back(matrix[i / 4][i % 4]);
}

// A point and a direction moved by a world matrix.
inline glm::dvec3 gltf_point(const glm::dmat4& world, const glm::dvec3& p) {
  return glm::dvec3(world * glm::dvec4(p, 1.0));
}
inline glm::dvec3 gltf_direction(const glm::dmat4& world, const glm::dvec3& d) {
  return glm::normalize(glm::dmat3(world) * d);
}

}  // namespace velmora::testing
