#pragma once

#include <glm/vec3.hpp>

#include "equirect.hpp"

namespace velmora::asset_generator {

// A clear day's sky over a flat ground, in linear relative radiance (1 is the
// engine's luminance unit, as in any HDR panorama): a blue gradient
// from the zenith to a pale horizon, a glow around the sun, and below the
// horizon a sunlit ground fading into haze. It holds no sun disc: the scene's
// directional light is the sun, shadowed, and the sky lit by image-based light
// must not add a second one.
struct Sky {
  glm::dvec3 sun_direction;  // unit, towards the sun
  double sun_illuminance;    // lux on a surface facing the sun; it lights the ground

  // The sky of the default scene's sun.
  static Sky clear_day();

  // Relative radiance seen along the unit direction d.
  glm::dvec3 radiance(const glm::dvec3& d) const;
};

// The sky as an equirectangular image of width x width / 2 (width even).
HdrImage make_sky_environment(const Sky& sky, int width);

}  // namespace velmora::asset_generator
