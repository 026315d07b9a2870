#pragma once

// The sun of the default scene: the directional light the scene manager makes
// when no scene is imported. The generated sky centres its glow on it and holds
// no sun disc of its own, since image-based light from a disc would add a
// second sun that no shadow map knows of.

#include <glm/vec3.hpp>

namespace velmora::foundation {

// The direction the sunlight travels (the light's forward vector): from about
// 70 degrees above the horizon.
inline constexpr glm::vec3 kDefaultSunTravel{0.216f, -0.941f, 0.257f};
inline constexpr glm::vec3 kDefaultSunColor{1.0f, 0.957f, 0.917f};
// On a surface facing the sun, in lux.
inline constexpr float kDefaultSunIlluminance = 100000.0f;

}  // namespace velmora::foundation
