// World transforms composed down the node chain.
#include "application/scene/node_world_transform.hpp"

#include <vector>

#include "application/scene/transform_system.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

using foundation::Entity;
using foundation::Repository;
using foundation::TransformComponent;

// Collects the entity and its ancestors by following parent links, then composes their local
// transforms in reverse, from root to entity. The two passes are needed because links lead upwards
// while composition runs downwards. For a chain child, arm, root, the order is root, arm, child.
// Passing no_entity yields a default transform.
TransformComponent node_world_transform(const Repository& repository, Entity entity) {
  std::vector<Entity> chain;
  for (Entity e = entity; e != foundation::no_entity;) {
    chain.push_back(e);
    const foundation::NodeComponent* node = repository.node_components.find(e);
    e = node != nullptr ? node->parent : foundation::no_entity;
    if (chain.size() > repository.node_components.size()) break;  // a cycle; the import forbids them
  }
  TransformComponent world;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TransformComponent* local = repository.transform_components.find(*it);
    if (local != nullptr) world = TransformSystem::compose(world, *local);
  }
  return world;
}

}  // namespace velmora::application
