// Conversions between what the components store and what the editor shows:
// world transforms under a cached parent, sun angles, cone angles and the
// luminance range.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/render_config.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::application {

// The editor shows angles in degrees and stores radians with these factors.
inline constexpr float kDegreesPerRadian = 57.29578f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

// translate(position) * rotation * uniform scale.
glm::mat4 transform_matrix(const glm::vec3& position, const glm::quat& rotation, float scale);

// The node's world transform, from its local transform and its parent's
// cached world transform. The rotation is the parents' rotation composed with
// the node's, so a scaled parent never leaks into it.
glm::vec3 world_position(const foundation::TransformComponent& transform);
glm::quat world_rotation(const foundation::TransformComponent& transform);
float world_scale(const foundation::TransformComponent& transform);

// Store the local value that gives the requested world value. A parent scale
// of 0 (or one not finite) has no inverse: nothing is written and the result
// is false.
bool set_world_position(foundation::TransformComponent& transform, const glm::vec3& position);
bool set_world_rotation(foundation::TransformComponent& transform, const glm::quat& rotation);
bool set_world_scale(foundation::TransformComponent& transform, float scale);

// A directional light's direction as the editor shows it. The light shines
// along its forward vector, (0, 0, -1) turned by its rotation; the rotation is
// rebuilt as the quaternion of the Euler angles (-elevation, azimuth, 0).
struct SunAngles {
  float azimuth_degrees = 0.0f;
  float elevation_degrees = 0.0f;
};

// From the forward vector alone, so a roll in the rotation does not show.
// The azimuth lies in [-90, 90]; a light facing the other half turns the
// elevation past 90 instead.
SunAngles sun_angles(const glm::quat& rotation);
glm::quat sun_rotation(const SunAngles& angles);

// The same for the direction the light shines in the world, which its parents
// turn too. Setting stores the local rotation that gives it; a direction needs
// no inverse of the parents' scale, so it always succeeds.
SunAngles world_sun_angles(const foundation::TransformComponent& transform);
void set_world_sun_angles(foundation::TransformComponent& transform, const SunAngles& angles);

// A camera's paired planes (near and far, left and right, bottom and top)
// never come closer than this, the panel's shown precision, so no setting
// makes a singular projection.
inline constexpr float kMinPlaneGap = 0.01f;

// The plane just edited, held at least the gap below or above its partner.
float plane_below(float edited, float partner);
float plane_above(float edited, float partner);

// Spot cones are stored as cosines and shown as angles in degrees.
float cone_angle_degrees(float cone_cosine);
float cone_cosine(float angle_degrees);

// The luminance histogram's range in log2 units never closes below this, so
// its inverse stays finite.
inline constexpr float kMinLogLumGap = 0.01f;

// Set one bound of the histogram range, keep the other bound at least the
// gap away, move a bound of exactly 0 off it, then recompute the range and
// its inverse from the corrected bounds.
void set_min_log_lum(foundation::LuminanceParams& luminance, float min_log_lum);
void set_max_log_lum(foundation::LuminanceParams& luminance, float max_log_lum);

}  // namespace velmora::application
