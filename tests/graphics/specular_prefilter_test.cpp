// The prefiltered specular chain on the CPU: how many levels a face size
// gets and at which roughness, and what each level keeps of its environment.
#include "graphics/gpu/specular_prefilter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>

#include "support/cube_directions.hpp"

namespace velmora {
namespace {

using graphics::CubeLevel;
using graphics::PixelImage;

// Six faces of size x size whose texels hold radiance(direction of the texel).
template <typename Radiance>
PixelImage cube_of(int size, const Radiance& radiance) {
  PixelImage faces = PixelImage::make(size, size, 6, 4, PixelImage::kFloat32, 1);
  for (int layer = 0; layer < 6; ++layer) {
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column) {
        const glm::vec3 value = radiance(testing::texel_direction(layer, size, column, row));
        const float rgba[4] = {value.r, value.g, value.b, 1.0f};
        std::memcpy(faces.data.data() + ((size_t(layer) * size + row) * size + column) * 16, rgba, 16);
      }
    }
  }
  return faces;
}

glm::vec3 texel_of(const CubeLevel& level, int layer, int column, int row) {
  const float* p = level.rgba.data() + ((size_t(layer) * level.size + row) * level.size + column) * 4;
  return {p[0], p[1], p[2]};
}

TEST(SpecularPrefilter, LevelsHalveDownToFacesOfSixteenTexels) {
  const std::pair<uint32_t, uint32_t> cases[] = {{512, 6}, {256, 5}, {32, 2}, {16, 2}, {4, 2}, {2, 2}, {1, 1}};
  for (const auto& [face, levels] : cases) EXPECT_EQ(graphics::specular_level_count(face), levels) << face;
  EXPECT_FLOAT_EQ(graphics::specular_level_roughness(0, 6), 0.0f);
  EXPECT_FLOAT_EQ(graphics::specular_level_roughness(2, 6), 0.4f);
  EXPECT_FLOAT_EQ(graphics::specular_level_roughness(5, 6), 1.0f);
  EXPECT_FLOAT_EQ(graphics::specular_level_roughness(0, 1), 0.0f);
}

TEST(SpecularPrefilter, AUniformEnvironmentStaysUniformAtEveryLevel) {
  const glm::vec3 colour(2.0f, 0.5f, 0.25f);
  const auto chain = graphics::prefilter_specular(cube_of(64, [&](glm::vec3) { return colour; }), 3);
  ASSERT_EQ(chain.size(), 3u);
  for (size_t level = 0; level < chain.size(); ++level) {
    EXPECT_EQ(chain[level].size, 64u >> level);
    ASSERT_EQ(chain[level].rgba.size(), size_t(6) * chain[level].size * chain[level].size * 4);
    for (size_t i = 0; i < chain[level].rgba.size(); i += 4) {
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(chain[level].rgba[i + c], colour[c], 1e-5f * colour[c]) << level;
    }
  }
}

// The light a level sends in all, the sum of radiance times texel solid
// angle ((2 / n)^2 / (1 + sc^2 + tc^2)^(3/2) at face coordinates sc, tc).
float total_light(const CubeLevel& level) {
  const int n = int(level.size);
  double sum = 0.0;
  for (int layer = 0; layer < 6; ++layer) {
    for (int row = 0; row < n; ++row) {
      for (int column = 0; column < n; ++column) {
        const double sc = 2.0 * (column + 0.5) / n - 1.0, tc = 2.0 * (row + 0.5) / n - 1.0;
        sum += texel_of(level, layer, column, row).x * (4.0 / (n * n)) / std::pow(1.0 + sc * sc + tc * tc, 1.5);
      }
    }
  }
  return float(sum);
}

// Level 0 is the mirror: the faces unchanged. Rougher levels spread a bright
// cap over more of the sphere, keep its centre where it was, lose its peak,
// and (a normalised lobe) neither make nor lose light.
TEST(SpecularPrefilter, RougherLevelsSpreadLightAroundWhereItComesFrom) {
  const glm::vec3 towards(0.0f, 0.0f, 1.0f);
  const auto cap = [&](glm::vec3 d) { return glm::vec3(glm::dot(d, towards) > 0.97f ? 10.0f : 0.1f); };
  const PixelImage faces = cube_of(128, cap);
  const auto chain = graphics::prefilter_specular(faces, graphics::specular_level_count(128));
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(std::memcmp(chain[0].rgba.data(), faces.data.data(), faces.data.size()), 0);

  const float light = total_light(chain[0]);
  float previous_peak = 1e9f;
  for (size_t level = 1; level < chain.size(); ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const int n = int(chain[level].size);
    // The +Z face's centre faces the cap; 45 degrees off lies at its edge.
    const float peak = texel_of(chain[level], 4, n / 2, n / 2).x;
    const float aside = texel_of(chain[level], 4, n - 1, n / 2).x;
    EXPECT_LT(peak, previous_peak);
    EXPECT_GT(peak, aside);
    EXPECT_GT(aside, 0.1f);
    // Symmetric about the cap's axis, within the sampling's noise.
    EXPECT_NEAR(texel_of(chain[level], 4, 0, n / 2).x, aside, 0.05f * aside);
    EXPECT_NEAR(texel_of(chain[level], 4, n / 2, 0).x, aside, 0.05f * aside);
    EXPECT_NEAR(total_light(chain[level]), light, 0.03f * light);
    previous_peak = peak;
  }
}

}  // namespace
}  // namespace velmora
