// The free-fly, first-person, orbit and animation camera controllers.
#include "application/scene/camera_controllers.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace velmora::application {

using namespace foundation;

namespace {

// Turns a frame's mouse and key input into camera motion and keeps each camera in step with its
// entity's transform. The variant's active alternative picks the rule: free-fly and orbit cameras
// advance their own state and overwrite the transform, a first-person camera takes its position
// from the transform and gives its rotation back, and an animation camera only reads it. View
// matrices come from the controller's state, so the update must run first for new input to show.
constexpr float pitch_limit = 1.5607964f;  // pi / 2 - 0.01: the view never reaches the pole

// Turns the view by the mouse motion: the heading about `up` by dx, the pitch
// by dy, clamped short of the pole so that the heading never flips over it.
glm::quat mouse_look(const glm::quat& orientation, const glm::vec3& up, float dx, float dy, float mouse_speed) {
  const glm::vec3 u = glm::normalize(up);
  const glm::mat3 r = glm::mat3_cast(orientation);
  // The orientation turns world into view space, so the camera's axes are the rows of its matrix;
  // glm indexes by column first, hence the fixed second index.
  const glm::vec3 forward = -glm::vec3(r[0][2], r[1][2], r[2][2]);
  // A levelled view's right vector is level, so it gives the heading even at
  // the pole, where the forward vector has none.
  const glm::vec3 right(r[0][0], r[1][0], r[2][0]);
  const glm::vec3 level_right = right - glm::dot(right, u) * u;
  // This is a squared length, so the limit is a length of 1e-6; below it the normalize that
  // follows would divide by almost nothing.
  if (glm::dot(level_right, level_right) < 1e-12f) return orientation;  // rolled onto its side: leave it
  const glm::vec3 heading = glm::angleAxis(-dx * mouse_speed, u) * glm::cross(u, glm::normalize(level_right));
  // The inner clamp absorbs rounding that could push the dot product past 1 and make asin return
  // NaN. With a pitch of 1.5, dy = -100 and a speed of 0.002, the sum 1.7 is held at the limit.
  const float pitch = std::clamp(std::asin(std::clamp(glm::dot(forward, u), -1.0f, 1.0f)) - dy * mouse_speed,
                                 -pitch_limit, pitch_limit);
  // The heading and u are perpendicular unit vectors, so the result has unit length too.
  const glm::vec3 turned = std::cos(pitch) * heading + std::sin(pitch) * u;
  return look_at_orientation(glm::vec3(0.0f), turned, u);
}

void update_first_person_camera(const UserInput& input, FirstPersonCamera& camera, TransformComponent& transform) {
  camera.position = transform.position;
  // Uses the motion of the iteration, without a button, against a reference
  // that this controller never moves.
  camera.orientation = mouse_look(camera.orientation, camera.up, input.mouse_delta_x - camera.last_mouse_position.x,
                                  input.mouse_delta_y - camera.last_mouse_position.y, camera.mouse_speed);
  camera.set_up_vector(camera.up);
  transform.rotation = camera.orientation;
}

}  // namespace

void update_free_fly_camera(float delta_time, const UserInput& input, FreeFlyCamera& camera) {
  const glm::vec2 mouse(input.mouse_position_x, input.mouse_position_y);
  if (input.right_mouse_button) {
    camera.orientation = mouse_look(camera.orientation, camera.up, mouse.x - camera.last_mouse_position.x,
                                    mouse.y - camera.last_mouse_position.y, camera.mouse_speed);
    camera.set_up_vector(camera.up);
  }
  // Kept while the button is up too, so that pressing it later does not jump.
  camera.last_mouse_position = mouse;

  // Read after the mouse look, so that the keys push along the view as it has just been turned.
  const glm::mat3 r = glm::mat3_cast(camera.orientation);
  const glm::vec3 forward = -glm::vec3(r[0][2], r[1][2], r[2][2]);
  const glm::vec3 right(r[0][0], r[1][0], r[2][0]);
  // The camera's own up, not the world's: with the view pitched down, SPACE moves forward as well
  // as up.
  const glm::vec3 upward = glm::cross(right, forward);

  // Not normalised: two keys at once push harder.
  glm::vec3 direction(0.0f);
  if (input.W) direction += forward;
  if (input.S) direction -= forward;
  if (input.A) direction -= right;
  if (input.D) direction += right;
  if (input.SPACE) direction += upward;
  if (input.LSHIFT) direction -= upward;
  if (input.LCTRL) direction *= camera.fast_coefficient;
  if (input.LALT) direction *= camera.slow_coefficient;

  // Opposite keys cancel to exactly zero and so brake like no key at all; while there is a net
  // push, no damping acts.
  if (direction != glm::vec3(0.0f)) {
    camera.velocity += direction * camera.acceleration * delta_time;
    // LCTRL raises the limit as well as the push, so releasing it with a movement key still down
    // cuts the speed to the plain limit at once. LALT weakens only the push.
    const float limit = camera.max_speed * (input.LCTRL ? camera.fast_coefficient : 1.0f);
    const float speed = glm::length(camera.velocity);
    if (speed > limit) camera.velocity = camera.velocity / speed * limit;
  } else {
    // The fraction of velocity lost in this step: damping 0.2 and a 0.05 s frame take away a
    // quarter. Capped at 1, because a frame longer than the damping time would otherwise reverse
    // the motion.
    const float k = std::min((1.0f / camera.damping) * delta_time, 1.0f);
    camera.velocity -= k * camera.velocity;
  }
  camera.position += camera.velocity * delta_time;
}

void update_orbit_camera(float delta_time, const UserInput& input, OrbitCamera& camera) {
  // Taken before anything changes, so that panning follows the axes of the view the last step
  // left.
  const glm::mat4 previous_view = glm::lookAtRH(camera.position, camera.target, camera.up);
  const glm::vec2 mouse(input.mouse_position_x, input.mouse_position_y);
  const float dx = mouse.x - camera.last_mouse_position.x;
  const float dy = mouse.y - camera.last_mouse_position.y;

  if (input.right_mouse_button) {
    camera.yaw -= dx * camera.orbit_speed * delta_time;
    camera.pitch = std::clamp(camera.pitch + dy * camera.orbit_speed * delta_time, -pitch_limit, pitch_limit);
  }
  if (input.scroll != 0.0f) {
    // Scrolling up shortens the distance: from 5, a scroll of 1 at speed 20 over 0.05 s gives 4.
    // Should the two limits cross, the maximum wins.
    camera.distance = std::min(camera.max_distance,
                               std::max(camera.min_distance, camera.distance - input.scroll * camera.zoom_speed * delta_time));
  }
  if (input.middle_mouse_button || input.LCTRL) {
    const glm::vec3 right(previous_view[0][0], previous_view[1][0], previous_view[2][0]);
    const glm::vec3 up(previous_view[0][1], previous_view[1][1], previous_view[2][1]);
    // The target moves against dx along the view's right axis, so the scene follows the cursor
    // sideways.
    camera.target += (-right * dx + up * dy) * camera.pan_speed * delta_time;
  }
  // Comes last to take in this step's turn, zoom and pan. The angles are measured about the y
  // axis: at yaw 0, pitch 0 and distance 5 the camera sits at target + (0, 0, 5).
  camera.position = camera.target + camera.distance * glm::vec3(std::sin(camera.yaw) * std::cos(camera.pitch),
                                                                std::sin(camera.pitch),
                                                                std::cos(camera.yaw) * std::cos(camera.pitch));
  camera.last_mouse_position = mouse;
}

void update_camera_controller(CameraController& controller, float delta_time, const UserInput& input,
                              TransformComponent& transform) {
  if (auto* free_fly = std::get_if<FreeFlyCamera>(&controller)) {
    update_free_fly_camera(delta_time, input, *free_fly);
    transform.position = free_fly->position;
    transform.rotation = free_fly->orientation;
  } else if (auto* first_person = std::get_if<FirstPersonCamera>(&controller)) {
    update_first_person_camera(input, *first_person, transform);
  } else if (auto* orbit = std::get_if<OrbitCamera>(&controller)) {
    update_orbit_camera(delta_time, input, *orbit);
    transform.position = orbit->position;
    transform.rotation = orbit->orientation;
  } else if (auto* animation = std::get_if<AnimationCamera>(&controller)) {
    animation->position = transform.position;
    // The view matrix turns this quaternion into a rotation matrix, which would be distorted if
    // its length were not 1.
    animation->orientation = glm::normalize(transform.rotation);
  } else {
    // Reached only when the variant holds no value, since the branches cover its four
    // alternatives.
    throw std::bad_variant_access();
  }
}

bool controller_follows_transform(const CameraController& controller) {
  return std::holds_alternative<AnimationCamera>(controller);
}

glm::mat4 controller_view_matrix(const CameraController& controller) {
  return std::visit(
      [](const auto& camera) -> glm::mat4 {
        using Camera = std::decay_t<decltype(camera)>;
        if constexpr (std::is_same_v<Camera, OrbitCamera>) {
          return glm::lookAtRH(camera.position, camera.target, camera.up);
        } else if constexpr (std::is_same_v<Camera, AnimationCamera>) {
          // Unlike the free-fly orientation, this one is the entity's rotation from camera to
          // world, so the whole placement has to be inverted.
          return glm::inverse(glm::translate(glm::mat4(1.0f), camera.position) *
                              glm::mat4(glm::mat3_cast(camera.orientation)));
        } else {
          return camera.get_view_matrix();
        }
      },
      controller);
}

}  // namespace velmora::application
