// Key search and blending of animation channels.
#include "application/scene/keyframe_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::application {

glm::vec3 blend_translation(const glm::vec3& a, const glm::vec3& b, float f) { return a * (1.0f - f) + b * f; }

glm::quat blend_rotation(const glm::quat& q0, const glm::quat& q1, float f) {
  constexpr float epsilon = std::numeric_limits<float>::epsilon();
  // Rounding can push the dot product of unit quaternions past +-1, where acos is NaN.
  const float d = std::clamp(glm::dot(q0, q1), -1.0f, 1.0f);
  glm::quat q;
  if (d > 1.0f - epsilon) {
    q = q0 * (1.0f - f) + q1 * f;
  } else if (1.0f + d <= 4.0f * epsilon) {
    // q1 = -q0 is the same orientation, and sin(a) vanishes: the blend would
    // divide by (nearly) 0. Normalised keys put the dot product a few float
    // steps from -1, hence the margin.
    q = q0;
  } else {
    const float a = std::acos(d);
    q = (q0 * std::sin((1.0f - f) * a) + q1 * std::sin(f * a)) / std::sin(a);
  }
  const float length = std::sqrt(glm::dot(q, q));
  if (!(length > 0.0f)) return glm::identity<glm::quat>();
  return q / length;
}

}  // namespace velmora::application
