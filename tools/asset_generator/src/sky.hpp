#pragma once

#include <glm/vec3.hpp>

#include "equirect.hpp"

namespace velmora::asset_generator {

// A clear afternoon sky over a flat ground, in linear radiance: a blue gradient
// from the zenith to a pale horizon, a glow around the sun, a limb-darkened sun
// disc, and below the horizon a sunlit ground fading into haze.
struct Sky {
  glm::dvec3 sun_direction;   // unit, towards the sun
  double sun_angular_radius;  // radians
  glm::dvec3 sun_radiance;    // at the disc's centre

  static Sky afternoon();

  // Radiance seen along the unit direction d. texel_angle is the angular size of
  // the texel being filled; the disc's edge is smoothed over it.
  glm::dvec3 radiance(const glm::dvec3& d, double texel_angle) const;
};

// The sky as an equirectangular image of width x width / 2 (width even).
HdrImage make_sky_environment(const Sky& sky, int width);

}  // namespace velmora::asset_generator
