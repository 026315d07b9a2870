// The camera controllers' motion rules.
#pragma once

#include <variant>

#include "foundation/camera_component.hpp"
#include "foundation/scene_components.hpp"
#include "foundation/user_input.hpp"

namespace velmora::application {

using CameraController = std::variant<foundation::FreeFlyCamera, foundation::FirstPersonCamera,
                                      foundation::OrbitCamera, foundation::AnimationCamera>;

// Runs one camera's controller and exchanges position and rotation with the
// entity's transform. The transform's dirty flag is left alone, so a moving
// camera does not make the transform system recompute bounds.
void update_camera_controller(CameraController& controller, float delta_time, const foundation::UserInput& input,
                              foundation::TransformComponent& transform);

// Mouse look while the right button is held (not scaled by time), then
// acceleration from the movement keys, a speed limit and damping.
void update_free_fly_camera(float delta_time, const foundation::UserInput& input, foundation::FreeFlyCamera& camera);

// Orbit with the right button, zoom with the wheel, pan with the middle button
// or left control; all scaled by time.
void update_orbit_camera(float delta_time, const foundation::UserInput& input, foundation::OrbitCamera& camera);

// True for a controller whose step only copies the transform it is given (a
// file's camera): it integrates nothing, so a second step in one frame is harmless.
bool controller_follows_transform(const CameraController& controller);

// The view matrix of whichever controller the camera has.
glm::mat4 controller_view_matrix(const CameraController& controller);

}  // namespace velmora::application
