/*
 * Computes a froxel's sample position and the share of light scattered by angle, without keeping
 * state between calls. froxel_jitter yields an offset in slices, which froxel_cell_coordinate adds
 * to the cell's middle; the resulting z suits froxel_view_depth and the xy suits
 * froxel_world_position. phase_function stands apart and selects one of four scattering models.
 */
#include "passes/froxel_reference.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::testing {

float froxel_view_depth(float slice, float znear, float zfar) { return znear * std::pow(zfar / znear, slice); }

glm::vec3 froxel_world_position(glm::vec2 uv, float view_depth, const glm::mat4& inv_view_proj, float znear) {
  const glm::vec2 ndc = uv * 2.0f - 1.0f;
  // In a perspective projection the eye is the point with clip x, y and w all zero, so
  // unprojecting this vector recovers it up to scale.
  const glm::vec4 eye_h = inv_view_proj * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  const glm::vec4 axis_h = inv_view_proj * glm::vec4(0.0f, 0.0f, 0.5f, 1.0f);
  const glm::vec4 pixel_h = inv_view_proj * glm::vec4(ndc, 0.5f, 1.0f);
  const glm::vec3 axis = glm::vec3(axis_h) / axis_h.w;
  const glm::vec3 through = glm::vec3(pixel_h) / pixel_h.w;
  // The test is relative to the vector's length, so scene scale doesn't matter; a w near zero
  // means there is no finite eye.
  if (std::abs(eye_h.w) > 1e-6f * glm::length(glm::vec3(eye_h))) {
    const glm::vec3 eye = glm::vec3(eye_h) / eye_h.w;
    const glm::vec3 forward = glm::normalize(axis - eye);
    const glm::vec3 ray = glm::normalize(through - eye);
    // Dividing by the cosine to the axis turns view depth into ray length: depth 10 at cosine 0.5
    // gives 20.
    return eye + ray * (view_depth / glm::dot(ray, forward));
  }
  const glm::vec4 near_h = inv_view_proj * glm::vec4(ndc, 0.0f, 1.0f);
  const glm::vec3 forward = glm::normalize(axis - glm::vec3(near_h) / near_h.w);
  return glm::vec3(near_h) / near_h.w + forward * (view_depth - znear);
}

glm::vec3 froxel_cell_coordinate(glm::ivec3 cell, glm::uvec3 grid, float jitter) {
  return {(float(cell.x) + 0.5f) / float(grid.x), (float(cell.y) + 0.5f) / float(grid.y),
          (float(cell.z) + 0.5f + jitter) / float(grid.z)};
}

float froxel_jitter(glm::ivec3 cell, uint32_t frame, float noise_scale, int noise_type,
                    const std::function<float(glm::ivec2)>& blue_noise, glm::ivec2 blue_noise_size) {
  const int f = static_cast<int>(frame % 64u);
  float noise;
  if (noise_type == 1) {
    const glm::vec2 p = glm::vec2(cell) + glm::vec2(float(cell.z) * 7.0f + float(f) * 5.588238f);
    const float inner = glm::fract(glm::dot(p, glm::vec2(0.06711056f, 0.00583715f)));
    noise = glm::fract(52.9829189f * inner);
  } else {
    // Slice and frame shift the lookup, and the modulo wraps it: cell (0, 0, 2) in frame 1 shifts
    // by (71, 81), which is texel (7, 17) of a 64 by 64 texture.
    const glm::ivec2 offset(cell.z * 17 + f * 37, cell.z * 29 + f * 23);
    noise = blue_noise((glm::ivec2(cell) + offset) % blue_noise_size);
  }
  // Centred on zero: noise in [0, 1) at scale 1 moves the sample by at most half a slice.
  return (noise - 0.5f) * noise_scale;
}

namespace {

constexpr float kInvFourPi = 0.07957747154594767f;

float henyey_greenstein(float c, float g) {
  const float d = 1.0f + g * g - 2.0f * g * c;
  return kInvFourPi * (1.0f - g * g) / (d * std::sqrt(d));
}

// With alpha 0 this reduces to Henyey-Greenstein, with alpha 1 to Cornette-Shanks.
float draine(float c, float g, float alpha) {
  return henyey_greenstein(c, g) * (1.0f + alpha * c * c) / (1.0f + alpha * (1.0f + 2.0f * g * g) / 3.0f);
}

}  // namespace

float phase_function(int phase_type, float c, float parameter) {
  // Keeps the Henyey-Greenstein denominator above zero: at g 0.99 and c 1, d is still 0.0001.
  const float g = std::clamp(parameter, -0.99f, 0.99f);
  switch (phase_type) {
    case 1: {
      const float d = 1.0f + g * g - 2.0f * g * c;
      return 3.0f / (8.0f * 3.14159265358979f) * (1.0f - g * g) * (1.0f + c * c) / ((2.0f + g * g) * d * std::sqrt(d));
    }
    case 2: {
      const float k = 1.55f * g - 0.55f * g * g * g;
      const float d = 1.0f - k * c;
      return kInvFourPi * (1.0f - k * k) / (d * d);
    }
    case 3: {
      // Here the parameter is a size, not an anisotropy, so the raw value is clamped again and g
      // goes unused. The lower limit of 5 keeps the subtractions below positive.
      const float size = std::clamp(parameter, 5.0f, 50.0f);
      const float g_hg = std::exp(-0.0990567f / (size - 1.67154f));
      const float g_d = std::exp(-2.20679f / (size + 3.91029f) - 0.428934f);
      const float alpha = std::exp(3.62489f - 8.29288f / (size + 5.52825f));
      const float w_d = std::exp(-0.599085f / (size - 0.641583f) - 0.665888f);
      return (1.0f - w_d) * henyey_greenstein(c, g_hg) + w_d * draine(c, g_d, alpha);
    }
    default: return henyey_greenstein(c, g);
  }
}

}  // namespace velmora::testing
