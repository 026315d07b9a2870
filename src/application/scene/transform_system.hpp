// TransformSystem: world transforms and bounds.
#pragma once

#include "application/scene/base_system.hpp"
#include "foundation/entity.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::application {

// Keeps the scene graph's derived data current: for every node on a changed
// path, the parent's world transform cached in its transform and the world box
// of its subtree in its node. Clean subtrees are never visited.
class TransformSystem : public BaseSystem, foundation::NonCopyable<TransformSystem> {
 public:
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  void cleanup() override {}

  // The world transform of a node whose parent's world transform is `parent`
  // (only position, rotation and scale of the result are meaningful).
  static foundation::TransformComponent compose(const foundation::TransformComponent& parent,
                                                const foundation::TransformComponent& local);

  void mark_parents_dirty(foundation::Entity entity);
  void mark_children_dirty(foundation::Entity entity);
  void update_world_transforms(foundation::Entity entity, const foundation::TransformComponent& parent_world);

 protected:
  void prepare() override {}
};

}  // namespace velmora::application
