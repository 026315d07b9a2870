#include "sky.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <numbers>
#include <stdexcept>

#include "foundation/default_sun.hpp"
#include "foundation/luminance_unit.hpp"
#include "parallel.hpp"

namespace velmora::asset_generator {

namespace {

const glm::dvec3 kZenith{0.10, 0.24, 0.66};
const glm::dvec3 kHorizon{0.72, 0.80, 0.92};
const glm::dvec3 kGlow{1.00, 0.86, 0.62};
const glm::dvec3 kGroundAlbedo{0.20, 0.18, 0.14};
// Roughly the sky's own irradiance on the ground, over pi (a mean sky radiance).
constexpr double kSkyAmbient = 0.45;
// The map holds relative radiance, as HDR panoramas do; the engine's upload
// multiplies it by its luminance unit, which puts this sky at some 4 000 cd/m²
// and about 14 000 lux of sky light on the ground, beside the default sun's
// 100 000 lux. The sun's illuminance is physical, so it is divided by the unit.
constexpr double kLuminanceUnit = foundation::kLuminanceUnit;

}  // namespace

Sky Sky::clear_day() {
  Sky sky;
  sky.sun_direction = -glm::normalize(glm::dvec3(foundation::kDefaultSunTravel));
  sky.sun_illuminance = foundation::kDefaultSunIlluminance;
  return sky;
}

glm::dvec3 Sky::radiance(const glm::dvec3& d) const {
  if (d.y < 0.0) {
    // Lambertian ground lit by the sun and the sky, fading into haze towards the horizon.
    const double sun_on_ground = sun_illuminance / kLuminanceUnit * std::max(sun_direction.y, 0.0);
    const glm::dvec3 lit = kGroundAlbedo / std::numbers::pi * (sun_on_ground + std::numbers::pi * kSkyAmbient);
    const double haze = std::exp(d.y * 40.0);
    return glm::mix(lit, kHorizon * 0.85, haze);
  }

  const double towards_horizon = std::pow(1.0 - d.y, 3.0);
  glm::dvec3 colour = glm::mix(kZenith, kHorizon, towards_horizon);
  const double forward = std::max(glm::dot(d, sun_direction), 0.0);
  colour += kGlow * (0.8 * std::pow(forward, 48.0) + 0.15 * std::pow(forward, 4.0));
  return colour;
}

HdrImage make_sky_environment(const Sky& sky, int width) {
  if (width < 2 || width % 2 != 0) {
    throw std::invalid_argument("environment width must be even");
  }
  HdrImage image{width, width / 2, {}};
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  parallel_for(image.height, [&](int y) {
    for (int x = 0; x < image.width; ++x) {
      image.set_pixel(x, y, sky.radiance(equirect_texel_direction(x, y, image.width, image.height)));
    }
  });
  return image;
}

}  // namespace velmora::asset_generator
