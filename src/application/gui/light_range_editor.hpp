// The range of a point or spot light as the editor edits it.
#pragma once

namespace velmora::application {

// A punctual light's range is positive or absent; the components store an
// absent range as 0. The slider keeps to this minimum, so that its end is not
// a jump to unlimited reach.
inline constexpr float kMinLightRange = 0.01f;
// What clearing "No Range" gives a light.
inline constexpr float kRangeWhenLimited = 5.0f;

// A checkbox "No Range" and, while the light has a range, a logarithmic
// slider `label` from kMinLightRange to 100. True when either changed `range`.
bool edit_light_range(const char* label, float& range);

}  // namespace velmora::application
