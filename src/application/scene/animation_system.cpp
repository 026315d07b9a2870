// Playing the animation components.
#include "application/scene/animation_system.hpp"

#include "application/scene/keyframe_interpolation.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

using foundation::Repository;

void AnimationSystem::update(float delta_time, const foundation::UserInput& /*input*/, float /*aspect_ratio*/) {
  ++update_count_;
  if (update_count_ < 3) return;
  delta_time_ = delta_time;

  // A written value is marked as an edit is, so that the transform system
  // refreshes the world transforms, parent caches and bounds below it; a
  // channel holding still (past its end, or between equal keys) marks nothing.
  for (auto& [entity, component] : Repository::list_components(repository_->animation_components)) {
    foundation::AnimationComponent& animation = component.get();
    const foundation::Entity target = entity;
    advance_channel(animation.translation, delta_time_, animation.loop, blend_translation,
                    [&](const glm::vec3& position) {
                      auto& transform = Repository::get_component(repository_->transform_components, target);
                      if (transform.position == position) return;
                      transform.position = position;
                      transform.is_dirty = true;
                    });
    advance_channel(animation.rotation, delta_time_, animation.loop, blend_rotation, [&](const glm::quat& rotation) {
      auto& transform = Repository::get_component(repository_->transform_components, target);
      if (transform.rotation == rotation) return;
      transform.rotation = rotation;
      transform.is_dirty = true;
    });
  }
}

}  // namespace velmora::application
