// A glTF file whose nodes carry the test box and whose animation moves one of
// them, for tests of what the engine shows while it plays. The reference pose
// at a time is the file's own: its document with the animated node's
// translation and rotation set to glTF's interpolation of the keys, in double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/gltf_box.hpp"

namespace velmora::testing {

struct AnimatedChain {
  nlohmann::json document;
  std::vector<std::uint8_t> bytes;
  std::size_t animated = 0;  // the node the channels target
  std::vector<float> times;
  std::vector<glm::vec3> translations;  // empty: no translation channel
  std::vector<glm::quat> rotations;     // empty: no rotation channel

  // The document with the animated node where the keys put it at `t` seconds
  // of play: linear between translations, spherical between rotations.
  nlohmann::json at(double t) const {
    std::size_t i = 0;
    while (i + 2 < times.size() && t > times[i + 1]) ++i;
    const double f = (t - times[i]) / (double{times[i + 1]} - times[i]);
    nlohmann::json posed = document;
    nlohmann::json& node = posed["nodes"][animated];
    if (!translations.empty()) {
      const glm::dvec3 p = glm::mix(glm::dvec3(translations[i]), glm::dvec3(translations[i + 1]), f);
      node["translation"] = {p.x, p.y, p.z};
    }
    if (!rotations.empty()) {
      const glm::dquat q = glm::slerp(glm::dquat(rotations[i]), glm::dquat(rotations[i + 1]), f);
      node["rotation"] = {q.x, q.y, q.z, q.w};
    }
    return posed;
  }

  // Writes the document as `path` and its buffer beside it.
  void write(const std::filesystem::path& path) const {
    const std::string bin = path.stem().string() + ".bin";
    nlohmann::json file = document;
    file["buffers"] = {{{"uri", bin}, {"byteLength", bytes.size()}}};
    std::ofstream(path.parent_path() / bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(path) << file.dump();
  }
};

// `nodes` as given (a node with "mesh": 0 carries the box, with a grey
// material), all of them roots unless another lists them as children; the
// animation's channels target node `animated`. `extra` adds top-level members
// (cameras, extensions).
inline AnimatedChain animated_chain(nlohmann::json nodes, std::size_t animated, std::vector<float> times,
                                    std::vector<glm::vec3> translations, std::vector<glm::quat> rotations,
                                    const nlohmann::json& extra = nlohmann::json::object()) {
  GltfBox box = gltf_box(/*with_normals=*/true);
  const auto add = [&](const std::vector<float>& values, const char* type) {
    const std::size_t offset = box.bytes.size(), length = values.size() * sizeof(float);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
    box.bytes.insert(box.bytes.end(), begin, begin + length);
    const std::size_t components = std::string(type) == "SCALAR" ? 1 : std::string(type) == "VEC3" ? 3 : 4;
    box.buffer_views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
    nlohmann::json accessor = {{"bufferView", box.buffer_views.size() - 1},
                               {"componentType", 5126},
                               {"count", values.size() / components},
                               {"type", type}};
    if (components == 1) {
      accessor["min"] = {values.front()};
      accessor["max"] = {values.back()};
    }
    box.accessors.push_back(accessor);
    return box.accessors.size() - 1;
  };

  nlohmann::json samplers = nlohmann::json::array(), channels = nlohmann::json::array();
  const std::size_t input = add(times, "SCALAR");
  if (!translations.empty()) {
    std::vector<float> values;
    for (const glm::vec3& t : translations) values.insert(values.end(), {t.x, t.y, t.z});
    samplers.push_back({{"input", input}, {"output", add(values, "VEC3")}});
    channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", animated}, {"path", "translation"}}}});
  }
  if (!rotations.empty()) {
    std::vector<float> values;
    for (const glm::quat& q : rotations) values.insert(values.end(), {q.x, q.y, q.z, q.w});
    samplers.push_back({{"input", input}, {"output", add(values, "VEC4")}});
    channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", animated}, {"path", "rotation"}}}});
  }

  std::vector<bool> is_child(nodes.size(), false);
  for (const nlohmann::json& node : nodes) {
    for (const nlohmann::json& child : node.value("children", nlohmann::json::array())) {
      is_child.at(child.get<std::size_t>()) = true;
    }
  }
  nlohmann::json roots = nlohmann::json::array();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!is_child[i]) roots.push_back(i);
  }

  nlohmann::json primitive = box.primitive;
  primitive["material"] = 0;
  const nlohmann::json grey = {
      {"pbrMetallicRoughness",
       {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", {0.5, 0.5, 0.5, 1.0}}}}};
  AnimatedChain chain;
  chain.document = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", roots}}}},
      {"nodes", std::move(nodes)},
      {"meshes", {{{"name", "Box"}, {"primitives", {primitive}}}}},
      {"materials", {grey}},
      {"animations", {{{"samplers", samplers}, {"channels", channels}}}},
      {"accessors", box.accessors},
      {"bufferViews", box.buffer_views},
  };
  for (const auto& [key, value] : extra.items()) chain.document[key] = value;
  chain.bytes = std::move(box.bytes);
  chain.animated = animated;
  chain.times = std::move(times);
  chain.translations = std::move(translations);
  chain.rotations = std::move(rotations);
  return chain;
}

}  // namespace velmora::testing
