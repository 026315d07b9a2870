#pragma once

#include <glm/vec3.hpp>

#include "equirect.hpp"

namespace velmora::asset_generator {

// A radiance sample of a sphere: where it comes from, how much, over what solid angle.
struct RadianceSample {
  glm::dvec3 direction;
  glm::dvec3 radiance;
  double solid_angle;
};

// The environment reduced to about max_width x max_width / 2 samples: blocks of
// texels merged with their solid angles as weights, each merged sample placed at
// the block's brightness-weighted mean direction, so a small bright sun keeps
// its place and its energy.
std::vector<RadianceSample> reduce_environment(const HdrImage& environment, int max_width);

// The cosine-weighted mean radiance around the normal, (1 / pi) times the
// integral of L(w) max(0, n.w) dw: a constant environment c gives c, and
// albedo times this value is the diffuse light leaving a Lambertian surface.
glm::dvec3 cosine_convolve(const std::vector<RadianceSample>& samples, const glm::dvec3& normal);

// The irradiance map of an equirectangular environment, same layout, width x
// width / 2, each texel convolved at its centre direction.
HdrImage make_irradiance_map(const HdrImage& environment, int width);

}  // namespace velmora::asset_generator
