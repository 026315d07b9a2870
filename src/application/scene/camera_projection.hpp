// The camera projections.
#pragma once

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <variant>

#include "foundation/camera_component.hpp"

namespace velmora::application {

using CameraProjection = std::variant<foundation::PerspectiveProjection, foundation::OrthographicProjection>;

// The fields of view a perspective matrix is built with: inside (0, pi), so
// that the tangent of its half is finite and not 0.
inline constexpr float kMinFieldOfView = 1e-5f;
inline constexpr float kMaxFieldOfView = 3.1415927f - kMinFieldOfView;

// Right-handed projection with element [1][1] negated for Vulkan's y axis:
// perspective with depth -1..1 and the given aspect ratio (the projection's
// own aspect_ratio is not read), orthographic with depth 0..1.
//
// Whatever the values, the matrix has a finite inverse: each value is first
// taken to the nearest one within the limits below (a NaN to the field's
// default), and values within them are used as they are. The aspect ratio
// lies within 1e-5..1e5 and a perspective field of view within the limits
// above. A perspective near plane lies in front of the eye, at least 1e-12
// away (one at or behind it becomes 1e-4 of the far distance), and its far
// plane beyond it. Planes of a pair that nearly meet (near and far, left and
// right, bottom and top) are moved apart, and no plane lies further than 1e12
// from the eye (a perspective far plane may, up to 1e36 / near).
glm::mat4 projection_matrix(const CameraProjection& projection, float aspect_ratio);

// The near and far planes the matrix is built with.
float projection_near(const CameraProjection& projection);
float projection_far(const CameraProjection& projection);

// The six view-space planes of `proj` (left, right, bottom, top, near, far),
// each scaled so that its normal has unit length. A plane whose normal is lost
// to rounding (the far plane of a very deep perspective) lies at infinity and
// becomes (0, 0, 0, +-1), on the side of its own w.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& proj);

}  // namespace velmora::application
