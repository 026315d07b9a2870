// The directional light's shadow view and projection around the camera frustum.
#pragma once

// Fits a directional light's shadow view and orthographic projection around the
// camera's view frustum.

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace velmora::application {

// The clip depths of the near and far planes of the camera whose inverse
// view-projection is given, between which the fit takes its frustum: the
// whole of it, from the near plane on, however shallow. The depth runs as
// foundation/camera_depth.hpp says, by whether the camera is a perspective.
struct FrustumDepths {
  float near_depth;
  float far_depth;
};
FrustumDepths camera_frustum_depths(const glm::mat4& inv_view_proj);

// The eight corners of the camera frustum in world space: the clip-space box
// [-1, 1]^2 between clip depths near_depth and far_depth (by default a
// perspective camera's near plane at 1 and its far plane at 0) taken through
// the inverse view-projection, near face first. A perspective's far face lies at
// most kMaxFarOverNear times as far from the eye as its near face, should the
// matrix's far plane lie at infinity.
std::array<glm::vec3, 8> frustum_corners(const glm::mat4& inv_view_proj, float near_depth = 1.0f,
                                         float far_depth = 0.0f);

// Right-handed look-at from one unit towards the light from the frustum's
// centroid (faces at `near_depth` and `far_depth`) onto it. `direction` points from the scene towards the light. Close
// to the poles (|y| of the travel direction over 0.999) the up vector becomes
// +z so that the basis stays defined.
glm::mat4 compute_directional_light_view(const glm::vec3& direction, const glm::mat4& inv_view_proj,
                                         float near_depth = 1.0f, float far_depth = 0.0f);

// Orthographic projection, depth 0 to 1 and no y flip, that holds every corner
// of the camera frustum (faces at `near_depth` and `far_depth`) with a tenth of the extent
// as margin on each side plus `depth_margin` in depth. x and y bounds snap to
// the texel grid of a `shadow_map_size` map so that the shadow does not shimmer
// as the camera moves.
glm::mat4 compute_directional_light_projection(const glm::mat4& light_view, const glm::mat4& inv_view_proj,
                                               float near_depth, float shadow_map_size, float depth_margin,
                                               float far_depth = 0.0f);

}  // namespace velmora::application
