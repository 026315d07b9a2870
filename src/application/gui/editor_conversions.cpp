// Conversions between what the components store and what the editor shows.
#include "application/gui/editor_conversions.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace velmora::application {

namespace {

glm::mat4 parent_matrix(const foundation::TransformComponent& transform) {
  return transform_matrix(transform.parent_position, transform.parent_rotation, transform.parent_scale);
}

// Guards the setters that invert the parent. The finite test also catches NaN, which passes the
// comparison with zero.
bool parent_invertible(const foundation::TransformComponent& transform) {
  return transform.parent_scale != 0.0f && std::isfinite(transform.parent_scale);
}

// A parent not yet visited by the transform system holds the zero quaternion;
// glm normalises it to the identity, which is also what mat4_cast makes of it.
glm::quat parent_rotation(const foundation::TransformComponent& transform) {
  return glm::normalize(transform.parent_rotation);
}

void update_log_lum_range(foundation::LuminanceParams& luminance) {
  luminance.log_lum_range = luminance.max_log_lum - luminance.min_log_lum;
  // Stays finite only because both setters enforce the minimum gap before they call this.
  luminance.inv_log_lum_range = 1.0f / luminance.log_lum_range;
}

}  // namespace

// The rightmost factor acts first: a point is scaled, then rotated, then moved.
glm::mat4 transform_matrix(const glm::vec3& position, const glm::quat& rotation, float scale) {
  return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), glm::vec3(scale));
}

glm::vec3 world_position(const foundation::TransformComponent& transform) {
  return glm::vec3(parent_matrix(transform) * glm::vec4(transform.position, 1.0f));
}

glm::quat world_rotation(const foundation::TransformComponent& transform) {
  return glm::normalize(parent_rotation(transform) * transform.rotation);
}

float world_scale(const foundation::TransformComponent& transform) {
  const glm::mat4 world = parent_matrix(transform) * transform_matrix(transform.position, transform.rotation,
                                                                      transform.scale);
  // Rotation keeps lengths and the scale is uniform, so the length of any one axis column is the
  // size of the combined scale. A parent scale of 2 and a local scale of 3 give 6.
  return glm::length(glm::vec3(world[0]));
}

bool set_world_position(foundation::TransformComponent& transform, const glm::vec3& position) {
  if (!parent_invertible(transform)) return false;
  // Under an unrotated parent at (10, 0, 0) with scale 2, the world position (14, 0, 0) is stored
  // as (2, 0, 0).
  transform.position = glm::vec3(glm::inverse(parent_matrix(transform)) * glm::vec4(position, 1.0f));
  return true;
}

bool set_world_rotation(foundation::TransformComponent& transform, const glm::quat& rotation) {
  if (!parent_invertible(transform)) return false;
  // The inverse goes on the left to cancel the parent factor that world_rotation puts there.
  transform.rotation = glm::normalize(glm::inverse(parent_rotation(transform)) * rotation);
  return true;
}

bool set_world_scale(foundation::TransformComponent& transform, float scale) {
  if (!parent_invertible(transform)) return false;
  transform.scale = scale / transform.parent_scale;
  return true;
}

SunAngles sun_angles(const glm::quat& rotation) {
  const glm::vec3 forward = glm::normalize(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
  // forward = (-cos(e) sin(a), -sin(e), -cos(e) cos(a)) for azimuth a and elevation e.
  float elevation = std::asin(std::clamp(-forward.y, -1.0f, 1.0f)) * kDegreesPerRadian;
  // A light pointing straight up or down has no horizontal part, and atan2 would turn rounding
  // noise into an arbitrary azimuth, so 0 is used.
  const bool vertical = forward.x * forward.x + forward.z * forward.z < 1e-12f;
  float azimuth = vertical ? 0.0f : std::atan2(-forward.x, -forward.z) * kDegreesPerRadian;
  // The same direction with cos(e) < 0 keeps the azimuth within the slider's half turn.
  if (azimuth > 90.0f || azimuth < -90.0f) {
    // Azimuth 120 with elevation 30 becomes azimuth -60 with elevation 150, which is the same
    // direction.
    azimuth -= std::copysign(180.0f, azimuth);
    elevation = 180.0f - elevation;
  }
  return SunAngles{azimuth, elevation};
}

glm::quat sun_rotation(const SunAngles& angles) {
  // The elevation is negated so that positive values point the light downwards: elevation 90 gives
  // the forward vector (0, -1, 0).
  return glm::quat(glm::vec3(-angles.elevation_degrees * kRadiansPerDegree,
                             angles.azimuth_degrees * kRadiansPerDegree, 0.0f));
}

SunAngles world_sun_angles(const foundation::TransformComponent& transform) {
  return sun_angles(world_rotation(transform));
}

void set_world_sun_angles(foundation::TransformComponent& transform, const SunAngles& angles) {
  // The new rotation is built from two angles only, so any roll the light had is lost.
  transform.rotation = glm::normalize(glm::inverse(parent_rotation(transform)) * sun_rotation(angles));
}

// With the partner at 5, an edited value of 5 or more is held at 4.99.
float plane_below(float edited, float partner) { return std::min(edited, partner - kMinPlaneGap); }

float plane_above(float edited, float partner) { return std::max(edited, partner + kMinPlaneGap); }

// Rounding can leave a cosine slightly outside [-1, 1], where acos gives NaN; the clamp prevents
// that. A cosine of 0.5 shows as 60 degrees.
float cone_angle_degrees(float cone_cosine) { return std::acos(std::clamp(cone_cosine, -1.0f, 1.0f)) * kDegreesPerRadian; }

float cone_cosine(float angle_degrees) { return std::cos(angle_degrees * kRadiansPerDegree); }

void set_min_log_lum(foundation::LuminanceParams& luminance, float min_log_lum) {
  // With a maximum of 2, a request for 5 is stored as 1.99.
  luminance.min_log_lum = std::min(min_log_lum, luminance.max_log_lum - kMinLogLumGap);
  // Stepping down from 0 moves away from the maximum, so the gap just enforced still holds.
  if (luminance.min_log_lum == 0.0f) luminance.min_log_lum = -0.01f;
  update_log_lum_range(luminance);
}

void set_max_log_lum(foundation::LuminanceParams& luminance, float max_log_lum) {
  luminance.max_log_lum = std::max(max_log_lum, luminance.min_log_lum + kMinLogLumGap);
  // Steps upwards, away from the minimum, for the same reason.
  if (luminance.max_log_lum == 0.0f) luminance.max_log_lum = 0.01f;
  update_log_lum_range(luminance);
}

}  // namespace velmora::application
