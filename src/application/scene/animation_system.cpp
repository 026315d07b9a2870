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

  // No dirty flag: the mesh system recomposes the drawn nodes from their local
  // transforms on every update.
  for (auto& [entity, component] : Repository::list_components(repository_->animation_components)) {
    foundation::AnimationComponent& animation = component.get();
    const foundation::Entity target = entity;
    advance_channel(animation.translation, delta_time_, animation.loop, blend_translation,
                    [&](const glm::vec3& position) {
                      Repository::get_component(repository_->transform_components, target).position = position;
                    });
    advance_channel(animation.rotation, delta_time_, animation.loop, blend_rotation, [&](const glm::quat& rotation) {
      Repository::get_component(repository_->transform_components, target).rotation = rotation;
    });
  }
}

}  // namespace velmora::application
