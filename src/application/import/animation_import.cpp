// The animation step of the glTF import.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "application/gltf/accessor_reader.hpp"
#include "application/import/asset_loader.hpp"
#include "application/import/node_placement.hpp"
#include "application/scene/component_factory.hpp"

namespace velmora::application {

using foundation::Entity;
using foundation::RotationKeyframe;
using foundation::ScaleKeyframe;
using foundation::TranslationKeyframe;

namespace {

using foundation::interpolation_cubic_spline;
using foundation::interpolation_linear;
using foundation::interpolation_step;

uint32_t interpolation_code(const std::string& interpolation) {
  if (interpolation == "CUBICSPLINE") return interpolation_cubic_spline;
  if (interpolation == "STEP") return interpolation_step;
  return interpolation_linear;
}

glm::quat normalised_rotation(const glm::vec4& xyzw) {
  const float length = std::sqrt(xyzw.x * xyzw.x + xyzw.y * xyzw.y + xyzw.z * xyzw.z + xyzw.w * xyzw.w);
  if (!(length > 0.0f)) return glm::identity<glm::quat>();
  return glm::quat(xyzw.w / length, xyzw.x / length, xyzw.y / length, xyzw.z / length);
}

// Zero records, as a resize of the plain keyframe arrays gives them.
template <typename Key>
Key zero_key() {
  Key key;
  key.time = 0.0f;
  if constexpr (std::is_same_v<Key, RotationKeyframe>) {
    key.value = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
  } else {
    key.value = glm::vec3(0.0f);
  }
  key.interpolation = interpolation_linear;
  return key;
}

struct AnimatedNode {
  std::size_t node;
  Entity entity;
  std::vector<TranslationKeyframe> translation;
  std::vector<RotationKeyframe> rotation;
  std::vector<ScaleKeyframe> scale;
};

bool valid_index(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

// The time of every key from the input accessor, as f32 seconds.
template <typename Key>
void read_keyframe_times(const GltfAsset& asset, std::size_t accessor, std::vector<Key>& keys) {
  std::size_t i = 0;
  iterate_accessor<float>(asset, accessor, [&](float time) {
    if (i < keys.size()) keys[i].time = time;
    ++i;
  });
}

// The value and interpolation code of every key from the output accessor;
// elements past the last key are ignored. A cubic-spline key is an
// (in-tangent, value, out-tangent) triple of elements; only its value is a
// rotation to normalise.
template <typename Key>
void read_keyframe_values(const GltfAsset& asset, std::size_t accessor, std::vector<Key>& keys,
                          uint32_t interpolation) {
  const bool cubic = interpolation == interpolation_cubic_spline;
  const std::size_t stride = cubic ? 3 : 1;
  std::size_t element = 0;
  auto take = [&](const auto& element_value) {
    const std::size_t at = element++;
    const std::size_t i = at / stride;
    if (i >= keys.size()) return;
    Key& key = keys[i];
    const auto raw = [&] {
      if constexpr (std::is_same_v<Key, RotationKeyframe>) {
        return glm::quat(element_value.w, element_value.x, element_value.y, element_value.z);
      } else {
        return element_value;
      }
    };
    const std::size_t part = cubic ? at % 3 : 1;
    if (part == 0) {
      key.in_tangent = raw();
    } else if (part == 2) {
      key.out_tangent = raw();
    } else {
      if constexpr (std::is_same_v<Key, RotationKeyframe>) {
        key.value = normalised_rotation(element_value);
      } else {
        key.value = element_value;
      }
      key.interpolation = interpolation;
    }
  };
  if constexpr (std::is_same_v<Key, RotationKeyframe>) {
    iterate_accessor<glm::vec4>(asset, accessor, take);
  } else {
    iterate_accessor<glm::vec3>(asset, accessor, take);
  }
}

// The keys as the entity plays them, through the node's placement, as its
// rest transform went; the tangents are linear in the values and go alike.
void place_keys(const NodePlacement& placement, std::vector<TranslationKeyframe>& translation,
                std::vector<RotationKeyframe>& rotation) {
  for (TranslationKeyframe& key : translation) {
    key.value = placed_translation(placement, key.value);
    key.in_tangent = placed_translation(placement, key.in_tangent);
    key.out_tangent = placed_translation(placement, key.out_tangent);
  }
  for (RotationKeyframe& key : rotation) {
    key.value = placed_rotation(placement, key.value);
    key.in_tangent = placed_rotation(placement, key.in_tangent);
    key.out_tangent = placed_rotation(placement, key.out_tangent);
  }
}

}  // namespace

void AssetLoader::import_animations(const GltfAsset& asset, Entity entity_offset,
                                    const std::vector<NodePlacement>& placements) {
  const tinygltf::Model& model = asset.model;
  if (!model.animations.empty()) fmt::print("Importing animations\n");
  for (const tinygltf::Animation& animation : model.animations) {
    fmt::print("Importing animation: {}\n", animation.name);
    // One component per animated node, in the order the channels first name
    // them, so that a node's keys never land on another node.
    std::vector<AnimatedNode> targets;

    for (const tinygltf::AnimationChannel& channel : animation.channels) {
      // The reader rejects files with bad indices; a channel that still names
      // no sampler or node of this file is skipped rather than read.
      if (!valid_index(channel.sampler, animation.samplers.size())) continue;
      // glTF ignores a channel without a target node: an extension may animate something else.
      const int node = channel.target_node;
      if (!valid_index(node, asset.nodes.size())) continue;
      const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<std::size_t>(channel.sampler)];
      if (!valid_index(sampler.input, model.accessors.size()) || !valid_index(sampler.output, model.accessors.size())) {
        continue;
      }
      const Entity entity = entity_offset + static_cast<Entity>(node);
      auto target =
          std::find_if(targets.begin(), targets.end(), [&](const AnimatedNode& t) { return t.entity == entity; });
      if (target == targets.end()) {
        target = targets.insert(targets.end(), AnimatedNode{static_cast<std::size_t>(node), entity, {}, {}, {}});
      }

      const uint32_t interpolation = interpolation_code(sampler.interpolation);
      const auto input = static_cast<std::size_t>(sampler.input);
      const auto output = static_cast<std::size_t>(sampler.output);
      // A later channel of the same path replaces the earlier one's keys.
      auto read = [&](auto& keys) {
        using Key = typename std::decay_t<decltype(keys)>::value_type;
        keys.resize(model.accessors[input].count, zero_key<Key>());
        read_keyframe_times(asset, input, keys);
        read_keyframe_values(asset, output, keys, interpolation);
      };
      if (channel.target_path == "translation") {
        read(target->translation);
      } else if (channel.target_path == "rotation") {
        read(target->rotation);
      } else if (channel.target_path == "scale") {
        read(target->scale);
      }  // morph-target weights are not played
    }
    for (AnimatedNode& target : targets) {
      place_keys(placements.at(target.node), target.translation, target.rotation);
      component_factory_->add_animation_component(target.entity, target.translation, target.rotation, target.scale);
    }
  }
}

}  // namespace velmora::application
