// The camera projections.
#pragma once

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <variant>

#include "foundation/camera_component.hpp"

namespace velmora::application {

using CameraProjection = std::variant<foundation::PerspectiveProjection, foundation::OrthographicProjection>;

// Right-handed projection with element [1][1] negated for Vulkan's y axis:
// perspective with depth -1..1 and the given aspect ratio (the projection's
// own aspect_ratio is not read), orthographic with depth 0..1. Planes of a
// pair that nearly meet (near and far, left and right, bottom and top) are
// moved apart first, so that the matrix always has a finite inverse.
glm::mat4 projection_matrix(const CameraProjection& projection, float aspect_ratio);

float projection_near(const CameraProjection& projection);
// The far plane the matrix is built with.
float projection_far(const CameraProjection& projection);

// The six view-space planes of `proj` (left, right, bottom, top, near, far),
// each scaled so that its normal has unit length.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& proj);

}  // namespace velmora::application
