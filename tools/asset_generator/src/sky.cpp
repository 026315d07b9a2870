#include "sky.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <numbers>
#include <stdexcept>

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
// The shapes above are relative; the engine's luminance unit puts the sky in
// cd/m², beside its physically lit scenes (its default sun gives 100 000 lux):
// a clear sky of some 4 000 cd/m² and about 14 000 lux of sky light on the ground.
constexpr double kLuminanceScale = foundation::kLuminanceUnit;

}  // namespace

Sky Sky::afternoon() {
  const double elevation = 32.0 * std::numbers::pi / 180.0;
  const double azimuth = 30.0 * std::numbers::pi / 180.0;
  Sky sky;
  sky.sun_direction = glm::normalize(glm::dvec3(std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                                                -std::cos(elevation) * std::cos(azimuth)));
  sky.sun_angular_radius = 0.6 * std::numbers::pi / 180.0;
  // About twice the sky's share of the light on the ground.
  sky.sun_radiance = glm::dvec3(1.0, 0.95, 0.86) * 20000.0;
  return sky;
}

glm::dvec3 Sky::radiance(const glm::dvec3& d, double texel_angle) const {
  const double cos_sun = glm::dot(d, sun_direction);
  if (d.y < 0.0) {
    // Lambertian ground lit by the sun and the sky, fading into haze towards the horizon.
    const double sun_irradiance =
        glm::dot(sun_radiance, glm::dvec3(1.0 / 3.0)) * std::numbers::pi * sun_angular_radius * sun_angular_radius;
    const glm::dvec3 lit = kGroundAlbedo / std::numbers::pi *
                           (sun_irradiance * sun_direction.y + std::numbers::pi * kSkyAmbient) * glm::dvec3(1.0);
    const double haze = std::exp(d.y * 40.0);
    return kLuminanceScale * glm::mix(lit, kHorizon * 0.85, haze);
  }

  const double towards_horizon = std::pow(1.0 - d.y, 3.0);
  glm::dvec3 colour = glm::mix(kZenith, kHorizon, towards_horizon);
  const double forward = std::max(cos_sun, 0.0);
  colour += kGlow * (0.8 * std::pow(forward, 48.0) + 0.15 * std::pow(forward, 4.0));

  // Sun disc with limb darkening; its edge blended across one texel.
  const double angle = std::acos(std::clamp(cos_sun, -1.0, 1.0));
  const double coverage = std::clamp((sun_angular_radius - angle) / texel_angle + 0.5, 0.0, 1.0);
  if (coverage > 0.0) {
    const double r = std::min(angle / sun_angular_radius, 1.0);
    const double limb = 1.0 - 0.6 * (1.0 - std::sqrt(1.0 - r * r));
    colour = glm::mix(colour, sun_radiance * limb, coverage);
  }
  return kLuminanceScale * colour;
}

HdrImage make_sky_environment(const Sky& sky, int width) {
  if (width < 2 || width % 2 != 0) {
    throw std::invalid_argument("environment width must be even");
  }
  HdrImage image{width, width / 2, {}};
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  const double texel_angle = std::numbers::pi / image.height;
  parallel_for(image.height, [&](int y) {
    for (int x = 0; x < image.width; ++x) {
      image.set_pixel(x, y, sky.radiance(equirect_texel_direction(x, y, image.width, image.height), texel_angle));
    }
  });
  return image;
}

}  // namespace velmora::asset_generator
