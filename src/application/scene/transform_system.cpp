// World transforms and bounds of changed scene-graph paths.
#include "application/scene/transform_system.hpp"

#include <algorithm>
#include <glm/mat3x3.hpp>
#include <vector>

#include "foundation/repository.hpp"

namespace velmora::application {

using namespace foundation;

namespace {

// Half-size of the box a node without a mesh contributes, so that empty nodes
// still show up in their parents' bounds.
constexpr float empty_node_extent = 0.0001f;

TransformComponent identity_transform() {
  TransformComponent identity;
  identity.position = glm::vec3(0.0f);
  identity.rotation = glm::identity<glm::quat>();
  identity.scale = 1.0f;
  return identity;
}

// Arvo's transformation of an axis-aligned box, for a uniform scale.
AABB transform_box(const AABB& box, const TransformComponent& world) {
  const glm::mat3 m = glm::mat3_cast(world.rotation);
  AABB out;
  out.min = world.position;
  out.max = world.position;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float a = world.scale * m[j][i] * box.min[j];  // m[j][i]: row i, column j
      const float b = world.scale * m[j][i] * box.max[j];
      out.min[i] += std::min(a, b);
      out.max[i] += std::max(a, b);
    }
  }
  return out;
}

}  // namespace

TransformComponent TransformSystem::compose(const TransformComponent& parent, const TransformComponent& local) {
  TransformComponent world;
  world.is_dirty = true;
  world.position = parent.position + parent.rotation * (parent.scale * local.position);
  world.rotation = parent.rotation * local.rotation;
  world.scale = parent.scale * local.scale;
  return world;
}

void TransformSystem::update(float, const UserInput&, float) {
  // Every changed node's subtree first, then the paths above them: a path
  // walk marks a node without its other children, so a subtree walk that met
  // such a node would stop short of them.
  std::vector<Entity> changed;
  for (auto& [entity, transform] : repository_->transform_components) {
    if (!transform.is_dirty) continue;
    changed.push_back(entity);
    NodeComponent& node = Repository::find_component(repository_->node_components, entity).value();
    node.bounds.is_dirty = true;
    for (Entity child : node.children) mark_children_dirty(child);
    transform.is_dirty = false;
  }
  for (Entity entity : changed) {
    mark_parents_dirty(Repository::find_component(repository_->node_components, entity).value().get().parent);
  }
  if (!changed.empty()) update_world_transforms(0, identity_transform());
}

void TransformSystem::mark_children_dirty(Entity entity) {
  if (entity == no_entity) return;
  NodeComponent& node = Repository::find_component(repository_->node_components, entity).value();
  if (node.bounds.is_dirty) return;  // the subtree below is marked already
  node.bounds.is_dirty = true;
  for (Entity child : node.children) mark_children_dirty(child);
}

void TransformSystem::mark_parents_dirty(Entity entity) {
  while (entity != no_entity) {
    NodeComponent& node = Repository::find_component(repository_->node_components, entity).value();
    if (node.bounds.is_dirty) return;
    node.bounds.is_dirty = true;
    entity = node.parent;
  }
}

void TransformSystem::update_world_transforms(Entity entity, const TransformComponent& parent_world) {
  NodeComponent& node = Repository::find_component(repository_->node_components, entity).value();
  if (!node.bounds.is_dirty) return;

  TransformComponent& transform = Repository::find_component(repository_->transform_components, entity).value();
  transform.parent_position = parent_world.position;
  transform.parent_rotation = parent_world.rotation;
  transform.parent_scale = parent_world.scale;

  AABB own;
  if (const MeshComponent* mesh = repository_->mesh_components.find(entity)) {
    const BoundingSphere& sphere = repository_->meshes.at(mesh->mesh).sphere;
    own.min = glm::min(own.min, sphere.center - sphere.radius);
    own.max = glm::max(own.max, sphere.center + sphere.radius);
  } else {
    own.min = glm::vec3(-empty_node_extent);
    own.max = glm::vec3(empty_node_extent);
  }

  const TransformComponent world = compose(parent_world, transform);
  AABB box = transform_box(own, world);
  for (Entity child : node.children) {
    update_world_transforms(child, world);
    const AABB& child_bounds = Repository::find_component(repository_->node_components, child).value().get().bounds;
    box.min = glm::min(box.min, child_bounds.min);
    box.max = glm::max(box.max, child_bounds.max);
  }
  node.bounds.min = box.min;
  node.bounds.max = box.max;
  node.bounds.is_dirty = false;
}

}  // namespace velmora::application
