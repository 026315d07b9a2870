// Key search and blending of animation channels.
#include "application/scene/keyframe_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::application {

glm::vec3 blend_translation(const glm::vec3& a, const glm::vec3& b, float f) { return a * (1.0f - f) + b * f; }

glm::quat blend_rotation(const glm::quat& q0, const glm::quat& q1_key, float f) {
  constexpr float epsilon = std::numeric_limits<float>::epsilon();
  // The shorter arc: -q1 turns the same way as q1, and lies within 90 degrees of q0.
  float d = glm::dot(q0, q1_key);
  const glm::quat q1 = d < 0.0f ? -q1_key : q1_key;
  // Rounding can push the dot product of unit quaternions past 1, where acos is NaN.
  d = std::min(std::abs(d), 1.0f);
  glm::quat q;
  if (d > 1.0f - epsilon) {
    q = q0 * (1.0f - f) + q1 * f;  // sin(a) vanishes: nearly equal keys blend linearly
  } else {
    const float a = std::acos(d);
    q = (q0 * std::sin((1.0f - f) * a) + q1 * std::sin(f * a)) / std::sin(a);
  }
  return unit_rotation(q);
}

glm::quat unit_rotation(const glm::quat& q) {
  const float length = std::sqrt(glm::dot(q, q));
  if (!(length > 0.0f)) return glm::identity<glm::quat>();
  return q / length;
}

}  // namespace velmora::application
