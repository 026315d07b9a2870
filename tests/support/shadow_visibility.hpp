// What a frame's shadows leave of the light: the ray through a pixel, where it
// meets a floor, and the share of the light a pixel keeps with shadows on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/gpu_records.hpp"

namespace velmora::testing {

struct PixelRay {
  glm::vec3 origin;
  glm::vec3 direction;  // unit length
};

// The ray from the camera through the centre of pixel (x, y) of a frame of `width` by `height`.
PixelRay pixel_ray(const foundation::PerFrameData& frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Where the ray meets the floor at y = 0, if it does within `half` of the
// origin on both axes, less a rim of 0.1 where the floor's edge could show.
std::optional<glm::vec3> floor_hit(const PixelRay& ray, float half);

// The light's visibility at RGBA pixel `pixel` of two renders, one with
// shadows and one without: the ratio of their brightest channels, nothing
// where the unshadowed render is dark there.
std::optional<float> shadow_visibility(const std::vector<float>& shadowed, const std::vector<float>& unshadowed,
                                       size_t pixel);

// The median, 0 for no values.
float median(std::vector<float> values);

template <typename Class>
struct ClassifiedVisibility {
  std::vector<std::pair<Class, float>> pixels;  // each classified pixel's visibility, relative to the open median
  size_t open_pixels = 0;
  float open_median = 0.0f;  // the raw visibility where nothing can shadow: 1 unless the renders differ as a whole
};

// The visibility at every pixel that `classify(x, y)` gives a class, taken
// relative to its median over the pixels whose class `open` says nothing
// can shadow.
template <typename Class, typename Classify, typename Open>
ClassifiedVisibility<Class> classified_visibility(const std::vector<float>& shadowed,
                                                  const std::vector<float>& unshadowed, uint32_t width, uint32_t height,
                                                  Classify classify, Open open) {
  ClassifiedVisibility<Class> result;
  std::vector<float> open_ratios;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const std::optional<Class> where = classify(x, y);
      if (!where) continue;
      const std::optional<float> ratio = shadow_visibility(shadowed, unshadowed, size_t{y} * width + x);
      if (!ratio) continue;
      result.pixels.emplace_back(*where, *ratio);
      if (open(*where)) open_ratios.push_back(*ratio);
    }
  }
  result.open_pixels = open_ratios.size();
  result.open_median = median(std::move(open_ratios));
  if (result.open_median > 0.0f) {
    for (auto& pixel : result.pixels) pixel.second /= result.open_median;
  }
  return result;
}

}  // namespace velmora::testing
