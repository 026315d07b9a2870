// The noise pass fills the 64-texel noise volume in the first frame only, with
// the same values as a CPU evaluation of its hash and octaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphics/passes/volumetric_lighting_noise_pass.hpp"
#include "support/dispatch_recorder.hpp"
#include "support/pass_fixture.hpp"

namespace velmora {
namespace {

constexpr uint32_t kSize = 64;

// Unsigned overflow wraps, and the hash relies on it. The order of the lines matters too: each
// reads components the lines before it have just changed, so swapping two gives other values.
glm::uvec3 pcg3d(glm::uvec3 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> 16u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return v;
}

// The mask wraps corners only when `period` is a power of two: with period 4, corner 4 becomes 0,
// so the last cell blends back into the first and the noise tiles. Adding the period keeps the
// octaves' hash inputs apart: 4 to 7 for period 4, 8 to 15 for period 8.
float lattice_value(glm::ivec3 corner, int period) {
  const glm::uvec3 wrapped(corner & (period - 1));
  return float(pcg3d(wrapped + glm::uvec3(period)).x & 0xFFFFu) / 65535.0f;
}

float value_noise(glm::vec3 p, int period) {
  const glm::vec3 cell = glm::floor(p);
  const glm::vec3 f = p - cell;
  // Smoothstep weights, flat at both ends of a cell so that no crease shows between cells: f =
  // 0.25 gives 0.0625 * 2.5 = 0.15625.
  const glm::vec3 w = f * f * (3.0f - 2.0f * f);
  const glm::ivec3 c(cell);
  const auto at = [&](int x, int y, int z) { return lattice_value(c + glm::ivec3(x, y, z), period); };
  const float x00 = glm::mix(at(0, 0, 0), at(1, 0, 0), w.x);
  const float x10 = glm::mix(at(0, 1, 0), at(1, 1, 0), w.x);
  const float x01 = glm::mix(at(0, 0, 1), at(1, 0, 1), w.x);
  const float x11 = glm::mix(at(0, 1, 1), at(1, 1, 1), w.x);
  return glm::mix(glm::mix(x00, x10, w.y), glm::mix(x01, x11, w.y), w.z);
}

float reference_noise(glm::ivec3 texel) {
  const glm::vec3 p = (glm::vec3(texel) + 0.5f) / float(kSize);
  // The weights add up to 1, the last octave repeating 0.125, so the sum stays within the 0 to 1
  // an 8-bit texel can hold.
  return 0.5f * value_noise(p * 4.0f, 4) + 0.25f * value_noise(p * 8.0f, 8) + 0.125f * value_noise(p * 16.0f, 16) +
         0.125f * value_noise(p * 32.0f, 32);
}

class VolumetricNoisePassTest : public testing::PassFixture {
 protected:
  std::shared_ptr<foundation::ImageInstance> add_noise_volume() {
    foundation::ImageTemplate noise("Volumetric Noise Texture");
    noise.set_image_type(foundation::TextureType::Color, VK_FORMAT_R8_UNORM, foundation::ImageType::Image3D);
    noise.set_image_size(kSize, kSize, kSize);
    noise.set_clear_color({{1.0f, 0.0f, 0.0f, 1.0f}});
    return graph_->add_resource(std::move(noise), 0);
  }
};

TEST_F(VolumetricNoisePassTest, GeneratesTheVolumeInTheFirstFrameOnly) {
  const auto volume = add_noise_volume();
  const auto pass = graph_->add_pass<graphics::VolumetricLightingNoisePass>(volume, &gpu_);
  EXPECT_FALSE(pass->noise_generated());
  testing::DispatchRecorder recorder;
  run_frame();
  ASSERT_EQ(recorder.dispatches().size(), 1u);
  EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{8, 8, 64}));
  EXPECT_TRUE(recorder.pushes().empty());
  EXPECT_TRUE(pass->noise_generated());
  const auto first = read_floats(*volume);

  // Drops the first frame's dispatch, so that the check below sees only the two later frames.
  recorder.clear();
  run_frame();
  run_frame();
  EXPECT_TRUE(recorder.dispatches().empty());
  // Later frames leave the volume as the first one wrote it.
  EXPECT_EQ(read_floats(*volume), first);
}

TEST_F(VolumetricNoisePassTest, MatchesTheCpuEvaluationAndSpansTheRange) {
  const auto volume = add_noise_volume();
  graph_->add_pass<graphics::VolumetricLightingNoisePass>(volume, &gpu_);
  run_frame();
  const auto noise = read_floats(*volume);
  ASSERT_EQ(noise.size(), size_t{kSize * kSize * kSize});
  // About 262144 values averaging one half add up to some 131072, where a float would round off
  // steps of 1/255.
  double sum = 0.0;
  for (uint32_t z = 0; z < kSize; ++z) {
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const float actual = noise[(z * kSize + y) * kSize + x];
        // One 8-bit step of tolerance, and a little for float error.
        ASSERT_NEAR(actual, reference_noise(glm::ivec3(x, y, z)), 1.01f / 255.0f) << x << ", " << y << ", " << z;
        sum += actual;
      }
    }
  }
  const auto [low, high] = std::minmax_element(noise.begin(), noise.end());
  EXPECT_LT(*low, 0.3f);
  EXPECT_GT(*high, 0.7f);
  EXPECT_NEAR(sum / double(noise.size()), 0.5, 0.1);
}

}  // namespace
}  // namespace velmora
