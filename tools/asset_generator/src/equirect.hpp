#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

namespace velmora::asset_generator {

// A linear-light RGB image, 3 floats a pixel, rows top to bottom.
struct HdrImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;

  glm::dvec3 pixel(int x, int y) const {
    const float* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  void set_pixel(int x, int y, const glm::dvec3& value) {
    float* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = static_cast<float>(value.x);
    p[1] = static_cast<float>(value.y);
    p[2] = static_cast<float>(value.z);
  }
};

// The latitude-longitude layout of HDR panoramas, the one the engine's cube-map
// upload cuts faces from: the top row is the +y pole, the longitude of a
// direction d is atan2(d.z, d.x), u = 0.5 + longitude / 2 pi and
// v = (pi / 2 - latitude) / pi. The centre column faces +x, the quarter column -z.
glm::dvec3 equirect_direction(double u, double v);

// The inverse: (u, v) of the unit direction d, u in [0, 1).
glm::dvec2 equirect_uv(const glm::dvec3& d);

// The direction through the centre of texel (x, y) of a width x height image.
glm::dvec3 equirect_texel_direction(int x, int y, int width, int height);

// The solid angle of one texel in row y (all texels of a row are equal).
double equirect_texel_solid_angle(int y, int width, int height);

}  // namespace velmora::asset_generator
