/*
 * Turns pixels into camera rays and floor points, and pairs of renders into visibility ratios with
 * a median to normalise them.
 */
#include "support/shadow_visibility.hpp"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>

namespace velmora::testing {

PixelRay pixel_ray(const foundation::PerFrameData& frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // The half aims at the pixel's centre: x = 0 of width 4 gives 0.125 * 2 - 1 = -0.75.
  const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / glm::vec2(width, height) * 2.0f - 1.0f;
  const glm::vec4 through = frame.inv_viewProj * glm::vec4(ndc, 0.5f, 1.0f);
  const glm::vec3 eye(frame.inv_view[3]);
  return {eye, glm::normalize(glm::vec3(through) / through.w - eye)};
}

std::optional<glm::vec3> floor_hit(const PixelRay& ray, float half) {
  if (ray.direction.y >= 0.0f) return std::nullopt;
  // Solves for height 0: from y = 2 with direction.y = -0.5 the ray travels 4 units.
  const glm::vec3 p = ray.origin - ray.origin.y / ray.direction.y * ray.direction;
  if (std::max(std::abs(p.x), std::abs(p.z)) > half - 0.1f) return std::nullopt;
  return p;
}

std::optional<float> shadow_visibility(const std::vector<float>& shadowed, const std::vector<float>& unshadowed,
                                       size_t pixel) {
  const size_t i = pixel * 4;
  const float lit = std::max({unshadowed[i], unshadowed[i + 1], unshadowed[i + 2]});
  // Written as a negation so that NaN is turned away too.
  if (!(lit > 0.0f)) return std::nullopt;
  return std::max({shadowed[i], shadowed[i + 1], shadowed[i + 2]}) / lit;
}

float median(std::vector<float> values) {
  if (values.empty()) return 0.0f;
  // An even count yields the upper middle value: 3 for {1, 2, 3, 4}.
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace velmora::testing
