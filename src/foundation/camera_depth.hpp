#pragma once

// Which way a depth buffer runs. A perspective camera's depth runs from 1 at
// its near plane to 0 at its far one: perspective depth crowds towards the far
// value, and a float depth buffer, whose values lie densest at 0, then keeps
// surfaces apart however deep the far plane. An orthographic camera's depth is
// linear in distance, so there it is the near surfaces that need the dense
// floats: it runs from 0 at its near plane to 1 at its far one, as the shadow
// map's does. The shaders' twin is shaders/include/camera_depth.glsl.

#include <volk.h>

#include <glm/mat4x4.hpp>

namespace velmora::foundation {

enum class DepthOrder { NearestLowest, NearestHighest };

// The depth order of a camera's projection matrix: an orthographic one (clip
// w does not follow the view depth) keeps the nearest lowest.
inline DepthOrder camera_depth_order(const glm::mat4& proj) {
  return proj[2][3] == 0.0f ? DepthOrder::NearestLowest : DepthOrder::NearestHighest;
}

inline float nearest_depth(DepthOrder order) { return order == DepthOrder::NearestHighest ? 1.0f : 0.0f; }
// Also the clear value: what a pixel that nothing covered holds.
inline float farthest_depth(DepthOrder order) { return order == DepthOrder::NearestHighest ? 0.0f : 1.0f; }

// The test that keeps the nearer of two surfaces, or the later of two at one depth.
inline VkCompareOp nearer_or_equal(DepthOrder order) {
  return order == DepthOrder::NearestHighest ? VK_COMPARE_OP_GREATER_OR_EQUAL : VK_COMPARE_OP_LESS_OR_EQUAL;
}

}  // namespace velmora::foundation
