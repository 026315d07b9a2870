#include "passes/atmosphere_reference.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace velmora::testing {
namespace {

constexpr double kPlanet = 6371e3;
constexpr double kTop = 6471e3;
constexpr double kEyeHeight = 200.0;

// Densities relative to the ground (air, aerosols) and to the ozone peak.
glm::dvec3 densities(double height) {
  return {std::exp(-height / 8e3), std::exp(-height / 1.2e3), std::max(0.0, 1.0 - std::abs(height - 25e3) / 15e3)};
}

// Entry and exit distances of a ray through a sphere around the planet centre.
std::optional<glm::dvec2> sphere_hits(glm::dvec3 origin, glm::dvec3 direction, double radius) {
  const double b = glm::dot(origin, direction);
  const double discriminant = b * b - (glm::dot(origin, origin) - radius * radius);
  if (discriminant < 0.0) return std::nullopt;
  const double root = std::sqrt(discriminant);
  return glm::dvec2(-b - root, -b + root);
}

// Segment i of n of [0, length], the segments growing with the square of their
// index so that they are short near the start, where the air is densest.
glm::dvec2 segment(int i, int n, double length) {
  const glm::dvec2 s = glm::dvec2(i, i + 1) / double(n);
  return length * s * s;
}

glm::dvec3 optical_depth(glm::dvec3 columns, const foundation::SkyboxParams& params) {
  return glm::dvec3(params.rayleigh) * columns.x + glm::dvec3(params.mie) * (1.11 * columns.y) +
         glm::dvec3(params.ozone) * (1e-3 * columns.z);
}

// Columns from a point to space towards the sun; none when the planet is in the way.
std::optional<glm::dvec3> sun_columns(glm::dvec3 point, glm::dvec3 sun, int samples) {
  const auto ground = sphere_hits(point, sun, kPlanet);
  if (ground && ground->x > 0.0) return std::nullopt;
  const double length = sphere_hits(point, sun, kTop)->y;
  glm::dvec3 columns(0.0);
  for (int j = 0; j < samples; ++j) {
    const glm::dvec2 s = segment(j, samples, length);
    columns += densities(glm::length(point + sun * (0.5 * (s.x + s.y))) - kPlanet) * (s.y - s.x);
  }
  return columns;
}

}  // namespace

glm::dvec3 atmosphere_radiance(glm::dvec3 direction, glm::dvec3 sun, glm::dvec3 sun_illuminance,
                               const foundation::SkyboxParams& params, AtmosphereSamples samples) {
  const glm::dvec3 eye(0.0, kPlanet + kEyeHeight, 0.0);
  double length = sphere_hits(eye, direction, kTop)->y;
  if (const auto ground = sphere_hits(eye, direction, kPlanet); ground && ground->x > 0.0) length = ground->x;

  // In-scattering of every segment at its middle, dimmed on the way from the
  // sun and on the way back to the eye.
  glm::dvec3 view_columns(0.0);
  glm::dvec3 rayleigh(0.0), mie(0.0);
  for (int i = 0; i < samples.view; ++i) {
    const glm::dvec2 s = segment(i, samples.view, length);
    const glm::dvec3 point = eye + direction * (0.5 * (s.x + s.y));
    const glm::dvec3 density = densities(glm::length(point) - kPlanet);
    view_columns += density * (0.5 * (s.y - s.x));
    if (const auto towards_sun = sun_columns(point, sun, samples.sun)) {
      const glm::dvec3 transmittance = glm::exp(-optical_depth(view_columns + *towards_sun, params));
      rayleigh += transmittance * (density.x * (s.y - s.x));
      mie += transmittance * (density.y * (s.y - s.x));
    }
    view_columns += density * (0.5 * (s.y - s.x));
  }

  // Rayleigh's phase function and the Cornette-Shanks form of Mie's.
  const double mu = glm::dot(direction, sun);
  const double g = 0.76;
  const double pi = std::numbers::pi;
  const double rayleigh_phase = 3.0 / (16.0 * pi) * (1.0 + mu * mu);
  const double mie_phase =
      3.0 / (8.0 * pi) * (1.0 - g * g) * (1.0 + mu * mu) / ((2.0 + g * g) * std::pow(1.0 + g * g - 2.0 * g * mu, 1.5));
  return sun_illuminance *
         (rayleigh_phase * glm::dvec3(params.rayleigh) * rayleigh + mie_phase * glm::dvec3(params.mie) * mie);
}

}  // namespace velmora::testing
