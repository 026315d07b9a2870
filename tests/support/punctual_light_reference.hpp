#pragma once

// glTF's punctual lights (KHR_lights_punctual) as the engine lights both
// surfaces and fog with them, written from the extension's definition.

#include <algorithm>

namespace velmora::testing {

// The extension's inverse-square fall-off with its range window,
// clamp(1 - (d / r)^4, 0, 1) / d^2; a range of 0 or less is no range at all.
inline float punctual_attenuation(float distance, float range) {
  const float inverse_square = 1.0f / (distance * distance);
  if (range <= 0.0f) return inverse_square;
  const float ratio = distance / range;
  return std::clamp(1.0f - ratio * ratio * ratio * ratio, 0.0f, 1.0f) * inverse_square;
}

// The spot cone: the linear ramp in the cosine from the outer to the inner cone, squared.
inline float punctual_cone(float cos_angle, float inner_cone_cos, float outer_cone_cos) {
  const float ramp =
      std::clamp((cos_angle - outer_cone_cos) / std::max(inner_cone_cos - outer_cone_cos, 1e-3f), 0.0f, 1.0f);
  return ramp * ramp;
}

}  // namespace velmora::testing
