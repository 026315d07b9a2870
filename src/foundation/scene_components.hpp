#pragma once

// The component records of the scene store's maps, except the camera's.

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <variant>
#include <vector>

#include "foundation/bounds.hpp"
#include "foundation/entity.hpp"

namespace velmora::foundation {

struct NodeComponent {
  bool is_dirty = true;
  std::string name;
  Entity parent = no_entity;
  std::vector<Entity> children;  // in link order
  AABB bounds;                   // world box of the node and its subtree
  bool visible = true;
};

// Local transform with uniform scale, plus the parent's world transform that
// the transform system caches.
struct TransformComponent {
  bool is_dirty = true;
  glm::vec3 position{0.0f};
  glm::quat rotation = glm::identity<glm::quat>();
  float scale = 1.0f;
  glm::vec3 parent_position{0.0f};
  glm::quat parent_rotation{0.0f, 0.0f, 0.0f, 0.0f};
  float parent_scale = 0.0f;
};

struct MeshComponent {
  bool is_dirty = true;
  uint64_t mesh = 0;  // index into the scene store's meshes
};

enum class LightType : uint32_t { Directional = 0, Point = 1, Spot = 2 };

struct DirectionalLight {
  uint32_t light_view_projection = 0;
};

struct PointLight {
  float range = 0.0f;
  uint32_t light_view_projection = 0;  // first of six
};

struct SpotLight {
  float range = 0.0f;
  uint32_t light_view_projection = 0;
  float inner_cone_cos = 0.0f;
  float outer_cone_cos = 0.0f;
};

// Position and direction come from the entity's transform.
struct LightComponent {
  bool is_dirty = true;
  LightType type = LightType::Directional;
  glm::vec3 color{1.0f};
  float intensity = 0.0f;
  std::variant<DirectionalLight, PointLight, SpotLight> properties;
};

// Interpolation codes of the keys, as the glTF sampler names them.
inline constexpr uint32_t interpolation_linear = 0;
inline constexpr uint32_t interpolation_cubic_spline = 1;
inline constexpr uint32_t interpolation_step = 2;

// A key's tangents are read for cubic-spline keys only (glTF stores an
// in-tangent, the value and an out-tangent per key); they are zero otherwise.
struct TranslationKeyframe {
  float time = 0.0f;
  glm::vec3 value{0.0f};
  uint32_t interpolation = interpolation_linear;
  glm::vec3 in_tangent{0.0f};
  glm::vec3 out_tangent{0.0f};
};

// The tangents of a rotation are derivatives of the quaternion's components,
// not rotations: they are never normalised.
struct RotationKeyframe {
  float time = 0.0f;
  glm::quat value = glm::identity<glm::quat>();
  uint32_t interpolation = interpolation_linear;
  glm::quat in_tangent{0.0f, 0.0f, 0.0f, 0.0f};
  glm::quat out_tangent{0.0f, 0.0f, 0.0f, 0.0f};
};

struct ScaleKeyframe {
  float time = 0.0f;
  glm::vec3 value{1.0f};
  uint32_t interpolation = interpolation_linear;
  glm::vec3 in_tangent{0.0f};
  glm::vec3 out_tangent{0.0f};
};

template <typename Key>
struct AnimationChannel {
  std::vector<Key> keys;  // in increasing time order
  float current_time = 0.0f;
};

struct AnimationComponent {
  AnimationChannel<TranslationKeyframe> translation;
  AnimationChannel<RotationKeyframe> rotation;
  AnimationChannel<ScaleKeyframe> scale;
  bool loop = true;
};

struct BoxShape {
  glm::vec3 size{0.0f};  // full extent per axis
};

struct SphereShape {
  float radius = 0.0f;
};

struct ColliderComponent {
  bool is_dirty = true;
  uint32_t motion_type = 0;  // 0 static, 1 dynamic
  uint32_t shape_type = 0;   // 0 box, 1 sphere
  std::variant<BoxShape, SphereShape> shape;
};

}  // namespace velmora::foundation
