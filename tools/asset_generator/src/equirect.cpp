/*
 * Converts between image coordinates and directions on the sphere, and gives the solid angle that
 * weights a texel when such an image is integrated.
 */
#include "equirect.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::asset_generator {

glm::dvec3 equirect_direction(double u, double v) {
  const double longitude = (2.0 * u - 1.0) * std::numbers::pi;
  const double latitude = (0.5 - v) * std::numbers::pi;
  const double horizontal = std::cos(latitude);
  return {horizontal * std::cos(longitude), std::sin(latitude), horizontal * std::sin(longitude)};
}

glm::dvec2 equirect_uv(const glm::dvec3& d) {
  const double u = 0.5 + std::atan2(d.z, d.x) / (2.0 * std::numbers::pi);
  // Rounding can leave the y of a unit vector a hair above 1, where asin would return NaN.
  const double v = 0.5 - std::asin(std::clamp(d.y, -1.0, 1.0)) / std::numbers::pi;
  // atan2 can return exactly +pi on the -x meridian, which gives u = 1; that is the same meridian
  // as u = 0.
  return {u < 1.0 ? u : 0.0, v};
}

glm::dvec3 equirect_texel_direction(int x, int y, int width, int height) {
  return equirect_direction((x + 0.5) / width, (y + 0.5) / height);
}

double equirect_texel_solid_angle(int y, int width, int height) {
  const double top = (0.5 - static_cast<double>(y) / height) * std::numbers::pi;
  const double bottom = (0.5 - static_cast<double>(y + 1) / height) * std::numbers::pi;
  return 2.0 * std::numbers::pi / width * (std::sin(top) - std::sin(bottom));
}

}  // namespace velmora::asset_generator
