// Keyframe search and interpolation.
#pragma once

#include <cstddef>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <vector>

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

// Spherical blend without flipping q1's sign, so it may take the longer arc.
// Nearly equal keys blend linearly; keys holding one orientation with opposite
// signs (q and -q) keep q0. The result is normalised (identity for length 0).
glm::quat blend_rotation(const glm::quat& q0, const glm::quat& q1, float f);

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
  apply(blend(keys[interval.index].value, keys[interval.index + 1].value, interval.fraction));
  if (loop && t > keys.back().time) t = 0.0f;
  channel.current_time = t;
}

}  // namespace velmora::application
