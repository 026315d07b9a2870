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
// that the tangent of its half is finite and not 0. The widest is the largest
// float below pi; the narrowest keeps the matrix's products within float's
// range at the other limits below.
inline constexpr float kMinFieldOfView = 1e-7f;
inline constexpr float kMaxFieldOfView = 3.14159250f;

// A perspective camera's far distance over its near one, as the editor's
// default planes (0.1 and 1000) have it: where a plane has to be found, it
// lies this far from the other.
inline constexpr float kDefaultFarOverNear = 1e4f;
// The deepest perspective drawn: past this many times the near distance the
// shaders' directions and positions are no longer kept right. A far plane
// beyond it is drawn at it.
inline constexpr float kMaxFarOverNear = 1e9f;

// Right-handed projection with element [1][1] negated for Vulkan's y axis:
// perspective with the given aspect ratio (the projection's own aspect_ratio
// is not read), depth from 1 at the near plane to 0 at the far one, or
// orthographic, depth from 0 at the near plane to 1 at the far one, so that a
// float depth buffer keeps its precision to any far plane in either
// (foundation/camera_depth.hpp).
//
// Whatever the values, the matrix has a finite inverse: each value is first
// taken to the nearest one within the limits below (a NaN to the field's
// default), and values within them are used as they are. The aspect ratio
// lies within 1e-5..1e5 and a perspective field of view within the limits
// above. A perspective near plane lies in front of the eye, at least 1e-12
// away (one at or behind it becomes 1e-4 of the far distance), and its far
// plane beyond it, at most kMaxFarOverNear times as far. Planes of a pair
// that nearly meet (near and far, left and right, bottom and top) are moved
// apart (the far one, or the sides about their middle), and no plane lies
// further than 1e12 from the eye (a perspective far plane may, up to
// kMaxFarOverNear times its near one).
glm::mat4 projection_matrix(const CameraProjection& projection, float aspect_ratio);

// The projection the matrix is built with: the given one with each value
// taken within the limits above (a perspective's aspect ratio as given).
CameraProjection drawn_projection(const CameraProjection& projection);

// The near and far planes the matrix is built with.
float projection_near(const CameraProjection& projection);
float projection_far(const CameraProjection& projection);

// The six view-space planes of `proj` (left, right, bottom, top, near, far;
// the near plane at the clip depth of camera_depth_order), each scaled so that its
// normal has unit length. A plane whose normal is lost to rounding (as in a
// matrix deeper than the builder makes) lies at infinity and becomes
// (0, 0, 0, +-1), on the side of its own w.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& proj);

}  // namespace velmora::application
