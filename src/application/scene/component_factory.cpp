// Creating entities with their components.
#include "application/scene/component_factory.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "foundation/repository.hpp"

namespace velmora::application {

using namespace foundation;

// Turns by the angle between the two unit vectors about the axis `source` x `target`. For example,
// source (0, 0, -1) and target (-1, 0, 0) give axis (0, 1, 0) and 90 degrees, so the quaternion is
// about (0.707, 0, 0.707, 0), w first.
glm::quat rotation_between(glm::vec3 target, glm::vec3 source) {
  const glm::vec3 t = target / glm::length(target);
  const glm::vec3 s = source / glm::length(source);
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
  const float c = std::clamp(glm::dot(s, t), -1.0f, 1.0f);
  float angle = std::acos(c);
  glm::vec3 axis = glm::cross(s, t);
  // The cross product of unit vectors is as long as the sine of their angle, so this catches sines
  // below 1e-4, where the axis is too short to normalise reliably. The sign of `c` then tells
  // parallel from opposite.
  if (glm::dot(axis, axis) < 1e-8f) {
    if (c > 0.0f) return glm::identity<glm::quat>();
    axis = glm::vec3(0.0f, 1.0f, 0.0f);  // opposite: any perpendicular axis does; take y
    angle = glm::pi<float>();
  } else {
    axis = axis / glm::length(axis);
  }
  const float half_sin = std::sin(angle / 2.0f);
  const glm::quat q(std::cos(angle / 2.0f), axis.x * half_sin, axis.y * half_sin, axis.z * half_sin);
  const float length = glm::length(q);
  // Written as a negation so that NaN lands here too: a zero-length input turns into NaN in the
  // divisions above, passes through every step and comes out as the identity.
  if (!(length > 0.0f)) return glm::identity<glm::quat>();
  return q / length;
}

std::pair<Entity, NodeComponent&> ComponentFactory::create_entity(std::string name, glm::vec3 position,
                                                                  glm::quat rotation, float scale) {
  // Ids count up from 0 and are not reused, so the first entity made has id 0, the one
  // prepare_light links new lights under.
  const Entity id = next_entity_id_++;
  if (name.empty()) name = fmt::format("entity_{}", id);

  TransformComponent transform;
  transform.is_dirty = true;
  transform.position = position;
  transform.rotation = rotation;
  transform.scale = scale;
  transform.parent_position = glm::vec3(0.0f);
  // All zeros rather than the identity (1, 0, 0, 0) and scale 1: the parent fields hold no usable
  // pose yet.
  transform.parent_rotation = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
  transform.parent_scale = 0.0f;
  repository_->transform_components.emplace(id, transform);

  NodeComponent node;
  node.name = std::move(name);
  NodeComponent& stored = repository_->node_components.emplace(id, std::move(node)).first;

  fmt::print("created entity {}\n", id);
  return {id, stored};
}

void ComponentFactory::create_mesh(std::vector<MeshSurface> surfaces, std::string name) {
  // Taken before the push_back, so it is the position the new mesh will have.
  const size_t index = repository_->meshes.size();
  if (name.empty()) name = fmt::format("mesh_{}", index);

  Mesh mesh;
  mesh.name = name;
  // A mesh without surfaces keeps its sphere at the origin with radius 0.
  if (!surfaces.empty()) {
    // The centre is the plain mean of the surfaces' centres, and the radius reaches round the
    // farthest surface sphere. Centres at x = 0 and x = 4 with radii 1 and 3 give centre 2 and
    // radius max(2 + 1, 2 + 3) = 5.
    glm::vec3 center(0.0f);
    for (const MeshSurface& surface : surfaces) center += surface.sphere.center;
    center /= static_cast<float>(surfaces.size());
    float radius = 0.0f;
    for (const MeshSurface& surface : surfaces) {
      radius = std::max(radius, glm::distance(center, surface.sphere.center) + surface.sphere.radius);
      // The fold starts from the box a new Mesh has by default, so that default takes part in the
      // result.
      mesh.aabb.min = glm::min(mesh.aabb.min, surface.aabb.min);
      mesh.aabb.max = glm::max(mesh.aabb.max, surface.aabb.max);
    }
    mesh.sphere.center = center;
    mesh.sphere.radius = radius;
  }
  mesh.sphere.is_dirty = true;
  mesh.aabb.is_dirty = true;
  // Moved only now, because the loops above still read the surfaces.
  mesh.surfaces = std::move(surfaces);
  repository_->meshes.push_back(std::move(mesh));

  fmt::print("created mesh {}, mesh_id {}\n", name, index);
}

void ComponentFactory::add_animation_component(Entity entity, const std::vector<TranslationKeyframe>& translation,
                                               const std::vector<RotationKeyframe>& rotation,
                                               const std::vector<ScaleKeyframe>& scale) {
  AnimationComponent animation;
  animation.translation.keys = translation;
  animation.rotation.keys = rotation;
  animation.scale.keys = scale;
  animation.loop = true;
  repository_->animation_components.emplace(entity, std::move(animation));
}

// Callers must go on with the returned entity, since the one passed in may be no_entity. Matrices
// are appended for a given entity as well as for a new one.
std::pair<Entity, uint32_t> ComponentFactory::prepare_light(const char* prefix, LightType type, glm::vec3 direction,
                                                            glm::vec3 position, Entity entity) {
  if (entity == no_entity) {
    // The number counts lights of every kind.
    const size_t n = repository_->light_components.size() + 1;
    entity = create_entity(fmt::format("{}{}", prefix, n), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
    link_entity_to_parent(entity, 0);
    TransformComponent& transform = Repository::get_component(repository_->transform_components, entity);
    // An unrotated light shines along -z, so the rotation carries -z onto `direction`. A point
    // light skips this, which lets create_point_light pass a zero direction.
    if (type != LightType::Point) transform.rotation = rotation_between(direction, glm::vec3(0.0f, 0.0f, -1.0f));
    if (type != LightType::Directional) transform.position = position;
  }

  // Placeholders: the light system rebuilds the matrices every update.
  const auto first = static_cast<uint32_t>(repository_->light_view_projections.size());
  // A light's matrices lie next to each other from `first` on: with 3 already stored, a point
  // light takes 3 to 8 and the next light starts at 9.
  const size_t count = type == LightType::Point ? 6 : 1;
  for (size_t i = 0; i < count; ++i) repository_->light_view_projections.push_back(LightViewProj{});
  return {entity, first};
}

Entity ComponentFactory::create_directional_light(glm::vec3 color, float intensity, glm::vec3 direction,
                                                  Entity entity) {
  const auto [light_entity, matrices] =
      prepare_light("directional_light_", LightType::Directional, direction, glm::vec3(0.0f), entity);
  repository_->light_components.emplace(
      light_entity, LightComponent{true, LightType::Directional, color, intensity, DirectionalLight{matrices}});
  return light_entity;
}

Entity ComponentFactory::create_spot_light(glm::vec3 color, float intensity, glm::vec3 direction, glm::vec3 position,
                                           float range, float inner_angle, float outer_angle, Entity entity) {
  const auto [light_entity, matrices] = prepare_light("spot_light_", LightType::Spot, direction, position, entity);
  // The cosines are stored, not the angles, and the order flips: 30 degrees inside 45 becomes
  // 0.866 and 0.707, so the inner value is the larger.
  repository_->light_components.emplace(
      light_entity, LightComponent{true, LightType::Spot, color, intensity,
                                   SpotLight{range, matrices, std::cos(inner_angle), std::cos(outer_angle)}});
  return light_entity;
}

Entity ComponentFactory::create_point_light(glm::vec3 color, float intensity, glm::vec3 position, float range,
                                            Entity entity) {
  const auto [light_entity, matrices] =
      prepare_light("point_light_", LightType::Point, glm::vec3(0.0f), position, entity);
  repository_->light_components.emplace(
      light_entity, LightComponent{true, LightType::Point, color, intensity, PointLight{range, matrices}});
  return light_entity;
}

// Makes no entity or transform of its own. CameraSystem looks up the transform of the active
// camera's entity, so it needs one by then.
Entity ComponentFactory::add_camera_component(glm::vec3 position, glm::quat orientation, Entity entity,
                                              Projection projection) {
  CameraComponent camera;
  camera.is_dirty = true;
  camera.view_matrix = glm::mat4(1.0f);
  camera.projection_matrix = glm::mat4(1.0f);
  camera.projection = projection;
  // This controller kind makes CameraSystem feed the camera its node's world pose, not the local
  // one.
  camera.controller = AnimationCamera{position, orientation};
  repository_->camera_components.emplace(entity, std::move(camera));
  return entity;
}

// Both nodes are looked up before either is written, so a link is made on both sides or not at
// all. Linking the same pair twice lists the child twice.
void ComponentFactory::link_entity_to_parent(Entity child, Entity parent) {
  if (child == parent) return;
  NodeComponent* child_node = repository_->node_components.find(child);
  NodeComponent* parent_node = repository_->node_components.find(parent);
  if (child_node == nullptr || parent_node == nullptr) return;
  parent_node->children.push_back(child);
  child_node->parent = parent;
}

}  // namespace velmora::application
