#pragma once

// The sky's single-scattering atmosphere integrated on the CPU by brute force,
// as a reference for the sky pass: a spherical planet of radius 6371 km with
// air up to 6471 km, the eye 200 m above the ground, Rayleigh air (scale height
// 8 km), Mie aerosols (1.2 km, extinction 1.11 times scattering, phase
// anisotropy 0.76) and an ozone layer whose density rises linearly from 10 km to
// its peak at 25 km and falls back to nothing at 40 km (coefficients per km).
// Sunlight reaches a point unless the planet stands between it and the sun.

#include <glm/glm.hpp>

#include "foundation/render_config.hpp"

namespace velmora::testing {

struct AtmosphereSamples {
  int view = 256;  // midpoint samples along the view ray
  int sun = 64;    // midpoint samples along each ray towards the sun
};

// Radiance scattered towards the eye from `direction` (unit) by a sun of the
// given illuminance in `sun` (unit, pointing towards the sun), y up.
glm::dvec3 atmosphere_radiance(glm::dvec3 direction, glm::dvec3 sun, glm::dvec3 sun_illuminance,
                               const foundation::SkyboxParams& params, AtmosphereSamples samples = {});

}  // namespace velmora::testing
