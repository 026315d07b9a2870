/*
 * Computes the diffuse light that an environment image sends towards every direction of a small
 * output map. The environment is first merged, once, into a list of weighted samples; each output
 * texel then sums over that whole list. The cost is output texels times samples, which is why the
 * reduction comes first. Both passes hand out rows in parallel, and each row writes only its own
 * slots of storage sized beforehand.
 */
#include "irradiance.hpp"

#include <algorithm>
#include <glm/geometric.hpp>
#include <numbers>
#include <stdexcept>

#include "parallel.hpp"

namespace velmora::asset_generator {

namespace {

// The reduced width: the largest divisor of the width not above max_width, so
// blocks tile the image exactly.
int reduction_factor(int width, int max_width) {
  // Starts at width / max_width rounded up and climbs to the next divisor: 2048 with a limit of
  // 512 gives 4, while 1030 starts at 3 and ends at 5, for 206 columns. For a positive width the
  // search ends at the width itself at the latest.
  int factor = std::max(1, (width + max_width - 1) / max_width);
  while (width % factor != 0) {
    ++factor;
  }
  return factor;
}

}  // namespace

std::vector<RadianceSample> reduce_environment(const HdrImage& environment, int max_width) {
  const int factor = reduction_factor(environment.width, max_width);
  // Blocks are square in texels, so the factor must divide the height too. The check stands before
  // parallel_for because its work must not throw.
  if (environment.height % factor != 0) {
    throw std::invalid_argument("environment height does not divide into reduction blocks");
  }
  const int columns = environment.width / factor;
  const int rows = environment.height / factor;
  std::vector<RadianceSample> samples(static_cast<std::size_t>(columns) * rows);

  parallel_for(rows, [&](int row) {
    for (int column = 0; column < columns; ++column) {
      glm::dvec3 energy(0.0);
      glm::dvec3 weighted_direction(0.0);
      double solid_angle = 0.0;
      for (int y = row * factor; y < (row + 1) * factor; ++y) {
        // The solid angle depends on the row alone, so it is computed once per row of the block.
        const double texel_solid_angle = equirect_texel_solid_angle(y, environment.width, environment.height);
        for (int x = column * factor; x < (column + 1) * factor; ++x) {
          const glm::dvec3 radiance = environment.pixel(x, y);
          const glm::dvec3 direction = equirect_texel_direction(x, y, environment.width, environment.height);
          const double brightness = (radiance.x + radiance.y + radiance.z) * texel_solid_angle;
          energy += radiance * texel_solid_angle;
          // A tiny floor keeps the direction defined for a black block.
          weighted_direction += direction * (brightness + 1e-12);
          solid_angle += texel_solid_angle;
        }
      }
      // Dividing by the solid angle makes this a mean radiance; multiplying by solid_angle in
      // cosine_convolve restores the block's energy.
      samples[static_cast<std::size_t>(row) * columns + column] = {glm::normalize(weighted_direction),
                                                                   energy / solid_angle, solid_angle};
    }
  });
  return samples;
}

glm::dvec3 cosine_convolve(const std::vector<RadianceSample>& samples, const glm::dvec3& normal) {
  glm::dvec3 sum(0.0);
  for (const RadianceSample& sample : samples) {
    const double cosine = glm::dot(normal, sample.direction);
    // Samples behind the surface would otherwise subtract light.
    if (cosine > 0.0) {
      sum += sample.radiance * (cosine * sample.solid_angle);
    }
  }
  return sum / std::numbers::pi;
}

HdrImage make_irradiance_map(const HdrImage& environment, int width) {
  // An even width makes width / 2 exact, so the map keeps the 2:1 shape of the layout.
  if (width < 2 || width % 2 != 0) {
    throw std::invalid_argument("irradiance map width must be even");
  }
  // 512 x 256 samples: the cosine lobe is broad, so this loses nothing visible
  // and keeps the convolution to a fraction of a second.
  const std::vector<RadianceSample> samples = reduce_environment(environment, 512);
  HdrImage map{width, width / 2, {}};
  map.rgb.resize(static_cast<std::size_t>(map.width) * map.height * 3);
  parallel_for(map.height, [&](int y) {
    for (int x = 0; x < map.width; ++x) {
      map.set_pixel(x, y, cosine_convolve(samples, equirect_texel_direction(x, y, map.width, map.height)));
    }
  });
  return map;
}

}  // namespace velmora::asset_generator
