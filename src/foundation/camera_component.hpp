#pragma once

// The camera component with its projections and controllers. In FreeFlyCamera
// and FirstPersonCamera `orientation` is the view rotation (world to camera);
// in AnimationCamera it is the camera's own rotation in the world.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <variant>

namespace velmora::foundation {

struct PerspectiveProjection {
  float fovy = 1.2217300f;  // 70 degrees
  float aspect_ratio = 1.0f;  // not read: the camera system uses the window's
  float near = 0.1f;
  float far = 1000.0f;
};

struct OrthographicProjection {
  float left = -1.0f;
  float right = 1.0f;
  float bottom = -1.0f;
  float top = 1.0f;
  float near = 0.1f;
  float far = 1000.0f;
};

// The rotation of the right-handed look-at view from `eye` towards `target`.
glm::quat look_at_orientation(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);

struct FreeFlyCamera {
  glm::vec3 position{7.0f, 1.8f, -7.0f};
  glm::vec3 up{0.0f, 1.0f, 0.0f};
  glm::quat orientation = look_at_orientation(position, glm::vec3(0.0f), up);
  float mouse_speed = 4.5f;   // radians per unit of normalised mouse motion
  float acceleration = 35.0f;  // units/s² per unit of input direction
  float damping = 0.15f;      // seconds over which the velocity decays
  float max_speed = 10.0f;
  float fast_coefficient = 5.0f;  // while left control is held
  float slow_coefficient = 0.1f;  // while left alt is held
  glm::vec3 velocity{0.0f};
  glm::vec2 last_mouse_position{0.0f};

  // mat4(orientation) * translate(-position).
  glm::mat4 get_view_matrix() const;
  // Stores `new_up` and removes any roll relative to it, keeping the view direction.
  void set_up_vector(const glm::vec3& new_up);
};

struct FirstPersonCamera {
  glm::vec3 position{0.0f};
  glm::quat orientation = glm::identity<glm::quat>();
  glm::vec3 up{0.0f, 1.0f, 0.0f};
  float mouse_speed = 4.5f;
  glm::vec2 last_mouse_position{0.0f};

  glm::mat4 get_view_matrix() const;
  void set_up_vector(const glm::vec3& new_up);
};

struct OrbitCamera {
  glm::vec3 target{0.0f};
  float distance = 10.0f;
  float yaw = 0.0f;    // about the world y axis
  float pitch = 0.0f;  // held within ±(pi/2 - 0.01) while dragging
  float min_distance = 1.0f;
  float max_distance = 100.0f;
  float orbit_speed = 1.0f;  // radians per unit of mouse motion per second
  float zoom_speed = 1.0f;   // distance per wheel unit per second
  float pan_speed = 1.0f;    // distance per unit of mouse motion per second
  glm::vec3 position{0.0f, 0.0f, 10.0f};  // the eye, recomputed every update
  glm::quat orientation = glm::identity<glm::quat>();
  glm::vec3 up{0.0f, 1.0f, 0.0f};
  glm::vec2 last_mouse_position{0.0f};
};

// Follows the entity's transform (cameras imported from glTF files).
struct AnimationCamera {
  glm::vec3 position{0.0f};
  glm::quat orientation = glm::identity<glm::quat>();
};

struct CameraComponent {
  bool is_dirty = true;
  glm::mat4 view_matrix{1.0f};
  glm::mat4 projection_matrix{1.0f};
  std::variant<PerspectiveProjection, OrthographicProjection> projection;
  std::variant<FreeFlyCamera, FirstPersonCamera, OrbitCamera, AnimationCamera> controller;
};

}  // namespace velmora::foundation
