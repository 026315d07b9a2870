/*
 * Derives view matrices and level orientations for the free-fly and first-person cameras through
 * shared helpers, computing each matrix afresh from position and orientation.
 */
#include "foundation/camera_component.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace velmora::foundation {

namespace {

glm::mat4 view_from(const glm::quat& orientation, const glm::vec3& position) {
  return glm::mat4(glm::mat3_cast(orientation)) * glm::translate(glm::mat4(1.0f), -position);
}

// Re-derives the orientation from a look-at along the current view direction,
// which drops any roll about it.
glm::quat levelled(const glm::quat& orientation, const glm::vec3& position, const glm::vec3& up) {
  const glm::mat4 view = view_from(orientation, position);
  // The matrix is indexed column first, so this reads its third row: the camera's +z axis in world
  // space. The view looks down -z, hence the subtraction; an identity orientation gives (0, 0, 1)
  // and a target one unit towards -z.
  const glm::vec3 backward(view[0][2], view[1][2], view[2][2]);
  return look_at_orientation(position, position - backward, up);
}

}  // namespace

// Only the rotation part of the matrix is converted. The target must differ from the eye, and `up`
// must not be parallel to the view direction.
glm::quat look_at_orientation(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
  return glm::quat_cast(glm::lookAtRH(eye, target, up));
}

glm::mat4 FreeFlyCamera::get_view_matrix() const { return view_from(orientation, position); }

void FreeFlyCamera::set_up_vector(const glm::vec3& new_up) {
  up = new_up;
  orientation = levelled(orientation, position, up);
}

glm::mat4 FirstPersonCamera::get_view_matrix() const { return view_from(orientation, position); }

void FirstPersonCamera::set_up_vector(const glm::vec3& new_up) {
  up = new_up;
  orientation = levelled(orientation, position, up);
}

}  // namespace velmora::foundation
