// Keyframe search and interpolation.
#pragma once

#include <cstddef>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <type_traits>
#include <vector>

#include "foundation/scene_components.hpp"

namespace velmora::application {

// Where a channel stands at time t: the keys i and i + 1 to blend and the
// blend weight between them.
struct KeyInterval {
  std::size_t index = 0;
  float fraction = 0.0f;
};

// The first i with keys[i].time <= t <= keys[i + 1].time. Outside the keys the
// channel holds its end value: before the first key the first interval at 0,
// past the last key the last interval at 1 (a looping channel shows its last
// pose on the update that runs past the end, then wraps). Needs two keys.
template <typename Key>
KeyInterval find_key_interval(const std::vector<Key>& keys, float t) {
  const std::size_t n = keys.size();
  if (n < 2) return {};
  if (t < keys.front().time) return {0, 0.0f};
  if (t > keys.back().time) return {n - 2, 1.0f};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (keys[i].time <= t && t <= keys[i + 1].time) {
      const float span = keys[i + 1].time - keys[i].time;
      // Two keys at one time: the later key holds from that time on.
      if (!(span > 0.0f)) return {i, 1.0f};
      return {i, (t - keys[i].time) / span};
    }
  }
  // Keys out of time order may enclose nothing: hold the last pose.
  return {n - 2, 1.0f};
}

glm::vec3 blend_translation(const glm::vec3& a, const glm::vec3& b, float f);

// Spherical blend along the shorter arc: q and -q are one orientation, so q1 is
// negated when the keys' dot product is negative. Nearly equal keys blend
// linearly. The result is normalised (identity for length 0).
glm::quat blend_rotation(const glm::quat& q0, const glm::quat& q1, float f);

// A rotation made unit length; the identity for length 0.
glm::quat unit_rotation(const glm::quat& q);

// glTF's cubic Hermite spline from v0 (out-tangent b0) to v1 (in-tangent a1)
// over `span` seconds at fraction f; the tangents are per second.
template <typename T>
T cubic_spline(const T& v0, const T& b0, const T& a1, const T& v1, float span, float f) {
  const float f2 = f * f;
  const float f3 = f2 * f;
  return v0 * (2.0f * f3 - 3.0f * f2 + 1.0f) + b0 * (span * (f3 - 2.0f * f2 + f)) + v1 * (-2.0f * f3 + 3.0f * f2) +
         a1 * (span * (f3 - f2));
}

// What a channel shows at fraction f between keys k0 and k1, by k0's
// interpolation code: a step holds k0's value until k1's time; a cubic spline
// follows glTF's spline through the keys' tangents (rotations normalised
// after); linear keys go through `blend`.
template <typename Key, typename Blend>
auto sample_keys(const Key& k0, const Key& k1, float f, Blend&& blend) -> decltype(k0.value) {
  switch (k0.interpolation) {
    case foundation::interpolation_step: return f < 1.0f ? k0.value : k1.value;
    case foundation::interpolation_cubic_spline: {
      const auto value = cubic_spline(k0.value, k0.out_tangent, k1.in_tangent, k1.value, k1.time - k0.time, f);
      if constexpr (std::is_same_v<decltype(k0.value), glm::quat>) {
        return unit_rotation(value);
      } else {
        return value;
      }
    }
    default: return blend(k0.value, k1.value, f);
  }
}

// Advances a channel by delta_time and hands the interpolated value to apply,
// before the channel keeps its new time; a looping channel that ran past its
// last key restarts at 0. A channel with fewer than two keys is left alone,
// its time included.
template <typename Channel, typename Blend, typename Apply>
void advance_channel(Channel& channel, float delta_time, bool loop, Blend&& blend, Apply&& apply) {
  const auto& keys = channel.keys;
  if (keys.size() < 2) return;
  float t = channel.current_time + delta_time;
  const KeyInterval interval = find_key_interval(keys, t);
  apply(sample_keys(keys[interval.index], keys[interval.index + 1], interval.fraction, blend));
  if (loop && t > keys.back().time) t = 0.0f;
  channel.current_time = t;
}

}  // namespace velmora::application
