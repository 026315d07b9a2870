// ComponentFactory: entities, their names and components.
#pragma once

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/camera_component.hpp"
#include "foundation/entity.hpp"
#include "foundation/mesh.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::foundation {
struct Repository;
}

namespace velmora::application {

using foundation::Entity;
using foundation::no_entity;

// The rotation that turns `source` onto `target` (neither need be unit length).
glm::quat rotation_between(glm::vec3 target, glm::vec3 source);

// Creates entities and their components with consistent names, links and light
// matrices. Components go in with emplace semantics: an entity that already
// has a component of a kind keeps it.
class ComponentFactory : foundation::NonCopyable<ComponentFactory> {
 public:
  using Projection = std::variant<foundation::PerspectiveProjection, foundation::OrthographicProjection>;

  explicit ComponentFactory(foundation::Repository* repository) : repository_(repository) {}

  // An empty name becomes "entity_<id>".
  std::pair<Entity, foundation::NodeComponent&> create_entity(std::string name, glm::vec3 position,
                                                              glm::quat rotation, float scale);

  // Appends a mesh with the surfaces' combined bounds; an empty name becomes "mesh_<index>".
  void create_mesh(std::vector<foundation::MeshSurface> surfaces, std::string name);

  void add_animation_component(Entity entity, const std::vector<foundation::TranslationKeyframe>& translation,
                               const std::vector<foundation::RotationKeyframe>& rotation,
                               const std::vector<foundation::ScaleKeyframe>& scale);

  // The light operations make a new entity under the root when `entity` is
  // no_entity; given an entity, they ignore direction and position and leave
  // its transform as it is. Angles in radians.
  Entity create_directional_light(glm::vec3 color, float intensity, glm::vec3 direction, Entity entity = no_entity);
  Entity create_spot_light(glm::vec3 color, float intensity, glm::vec3 direction, glm::vec3 position, float range,
                           float inner_angle, float outer_angle, Entity entity = no_entity);
  Entity create_point_light(glm::vec3 color, float intensity, glm::vec3 position, float range,
                            Entity entity = no_entity);

  // A camera that follows the entity's transform.
  Entity add_camera_component(glm::vec3 position, glm::quat orientation, Entity entity, Projection projection);

  // No-op for a self-link or a missing node. A child linked to a second parent
  // stays among the first parent's children too.
  void link_entity_to_parent(Entity child, Entity parent);

 private:
  // Steps shared by the three light kinds: the entity (made if asked), its
  // transform and the placeholder matrices. Returns the entity and the index
  // of the first matrix.
  std::pair<Entity, uint32_t> prepare_light(const char* prefix, foundation::LightType type, glm::vec3 direction,
                                            glm::vec3 position, Entity entity);

  foundation::Repository* repository_;
  uint32_t next_entity_id_ = 0;
};

}  // namespace velmora::application
