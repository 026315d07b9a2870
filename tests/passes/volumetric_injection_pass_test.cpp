// The injection pass writes each froxel's medium from the height fog, the fog
// box and the noise volume; each part is checked on its own against the fog's
// description at the froxel's place: a uniform medium everywhere, a density
// falling exponentially with height, a box, and a noise texel scaling the
// density, with the per-frame depth jitter keeping each sample in its slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "graphics/passes/volumetric_lighting_injection_pass.hpp"
#include "passes/froxel_geometry.hpp"
#include "passes/volumetric_test_support.hpp"
#include "support/dispatch_recorder.hpp"
#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::PerFrameData;
using foundation::VolumetricLightingParams;

constexpr VkExtent3D kGrid{16, 16, 16};
constexpr uint32_t kNoiseSize = 64;
constexpr int kBlueNoiseSize = 8;

unsigned char blue_noise_byte(glm::ivec2 t) { return static_cast<unsigned char>((t.x * 8 + t.y) * 4 + 2); }

// Height fog alone, the same density everywhere, over a noise volume of ones.
VolumetricLightingParams uniform_params() {
  VolumetricLightingParams params;
  params.density_modifier = 0.5f;
  params.height_fog_density = 2.0f;
  params.height_fog_falloff = 0.0f;
  params.box_fog_density = 0.0f;
  params.noise_position_multiplier = 2.0f;
  params.scattering_factor = 0.25f;
  params.noise_scale = 0.0f;
  // The blocks carry constants in these places, whatever the configuration holds.
  params.halton_xy = {0.3f, -0.7f};
  params.jitter_scale = 0.9f;
  params.noise_speed_multiplier = 4.0f;
  return params;
}

VolumetricLightingParams fog_params() {
  VolumetricLightingParams params = uniform_params();
  params.height_fog_falloff = 0.3f;
  params.box_position = {1.0f, 3.0f, -2.0f};
  params.box_size = {6.0f, 4.0f, 10.0f};
  params.box_fog_density = 1.5f;
  return params;
}

const glm::uvec3 kCells(kGrid.width, kGrid.height, kGrid.depth);

class VolumetricInjectionPassTest : public testing::PassFixture {
 protected:
  // Builds the pass on known noise textures; the providers return the values given.
  // The noise volume holds `noise` at each texel.
  void build(const VolumetricLightingParams& params, uint32_t frame, const PerFrameData& camera,
             const std::function<unsigned char(glm::ivec3)>& noise_at = [](glm::ivec3) -> unsigned char { return 255; }) {
    const auto blue_noise =
        add_input_image("Blue Noise Texture", VK_FORMAT_R8G8B8A8_UNORM, {kBlueNoiseSize, kBlueNoiseSize, 1});
    const auto noise =
        add_input_image("Volumetric Noise Texture", VK_FORMAT_R8_UNORM, {kNoiseSize, kNoiseSize, kNoiseSize});
    froxels_ = add_image("Froxel Data 0", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
    std::vector<unsigned char> blue(kBlueNoiseSize * kBlueNoiseSize * 4);
    for (int y = 0; y < kBlueNoiseSize; ++y) {
      for (int x = 0; x < kBlueNoiseSize; ++x) {
        for (int c = 0; c < 4; ++c) blue[(y * kBlueNoiseSize + x) * 4 + c] = blue_noise_byte({x, y});
      }
    }
    std::vector<unsigned char> volume(kNoiseSize * kNoiseSize * kNoiseSize);
    for (uint32_t z = 0; z < kNoiseSize; ++z) {
      for (uint32_t y = 0; y < kNoiseSize; ++y) {
        for (uint32_t x = 0; x < kNoiseSize; ++x)
          volume[(z * kNoiseSize + y) * kNoiseSize + x] = noise_at(glm::ivec3(x, y, z));
      }
    }
    testing::write_image(gpu_, *allocator_, *blue_noise, blue);
    testing::write_image(gpu_, *allocator_, *noise, volume);
    graph_->add_pass<graphics::VolumetricLightingInjectionPass>(
        blue_noise, noise, froxels_, nearest_->sampler_,
        [this, params] {
          calls_ += "params ";
          return params;
        },
        [this, frame] {
          calls_ += "frame ";
          return frame;
        },
        [this, camera] {
          calls_ += "camera";
          return camera;
        },
        &gpu_);
  }

  testing::Volume run(const VolumetricLightingParams& params, uint32_t frame = 0,
                      const std::function<unsigned char(glm::ivec3)>& noise_at = [](glm::ivec3) -> unsigned char {
                        return 255;
                      }) {
    build(params, frame, camera_, noise_at);
    run_frame();
    return {kCells, read_floats(*froxels_)};
  }

  // The medium of a density: extinction, and the scattering share of it in rgb.
  static glm::vec4 medium(const VolumetricLightingParams& params, float density) {
    const float extinction = params.density_modifier * density;
    return {glm::vec3(extinction * params.scattering_factor), extinction};
  }
  static void expect_medium(const glm::vec4& actual, const glm::vec4& expected, glm::ivec3 cell) {
    for (int c = 0; c < 4; ++c) {
      ASSERT_NEAR(actual[c], expected[c], 2.0f * testing::half_tolerance(expected[c]))
          << cell.x << ", " << cell.y << ", " << cell.z << " channel " << c;
    }
  }
  template <typename F>
  static void for_each_cell(F&& visit) {
    for (int z = 0; z < int(kGrid.depth); ++z) {
      for (int y = 0; y < int(kGrid.height); ++y) {
        for (int x = 0; x < int(kGrid.width); ++x) visit(glm::ivec3(x, y, z));
      }
    }
  }

  static constexpr glm::vec3 kEye{0.0f, 2.0f, 10.0f};
  static constexpr glm::vec3 kTarget{0.0f, 2.0f, 0.0f};
  PerFrameData camera_ = testing::make_camera(kEye, kTarget, 1.0f, 1.0f, 0.5f, 50.0f);
  testing::FroxelCamera geometry_ = testing::froxel_camera(kEye, kTarget, 1.0f, 1.0f, 0.5f, 50.0f);
  std::shared_ptr<foundation::ImageInstance> froxels_;
  std::string calls_;
};

struct JitterCase {
  const char* name;
  float noise_scale;
  int noise_type;
  uint32_t frame;

  friend void PrintTo(const JitterCase& c, std::ostream* os) { *os << c.name; }
};

class InjectionJitter : public VolumetricInjectionPassTest, public ::testing::WithParamInterface<JitterCase> {};

// Whatever the jitter does to a sample's depth, a medium that is the same
// everywhere is what every froxel holds.
TEST_P(InjectionJitter, AUniformMediumFillsEveryFroxel) {
  VolumetricLightingParams params = uniform_params();
  params.noise_scale = GetParam().noise_scale;
  params.noise_type = GetParam().noise_type;
  const testing::Volume volume = run(params, GetParam().frame);
  const glm::vec4 expected = medium(params, params.height_fog_density);
  for_each_cell([&](glm::ivec3 cell) { expect_medium(volume.at(cell), expected, cell); });
}

// Height fog thins with height: along each froxel column the height changes
// with depth, so a jittered sample's density lies between those at its
// slice's near and far faces; without jitter it is the density at the centre.
TEST_P(InjectionJitter, HeightFogThinsExponentiallyAndTheJitterStaysInTheSlice) {
  VolumetricLightingParams params = uniform_params();
  params.height_fog_falloff = 0.3f;
  params.noise_scale = GetParam().noise_scale;
  params.noise_type = GetParam().noise_type;
  const testing::Volume volume = run(params, GetParam().frame);
  const auto density_at = [&](glm::vec3 p) {
    return params.height_fog_density * std::exp(-params.height_fog_falloff * std::max(p.y, 0.0f));
  };
  int moved = 0;
  for_each_cell([&](glm::ivec3 cell) {
    const glm::vec4 centre = medium(params, density_at(testing::froxel_centre(geometry_, cell, kCells)));
    const glm::vec4 actual = volume.at(cell);
    if (params.noise_scale == 0.0f) {
      expect_medium(actual, centre, cell);
      return;
    }
    const float reach = 0.5f * params.noise_scale;
    const float a = medium(params, density_at(testing::froxel_centre(geometry_, cell, kCells, -reach))).a;
    const float b = medium(params, density_at(testing::froxel_centre(geometry_, cell, kCells, reach))).a;
    const float tolerance = 2.0f * testing::half_tolerance(std::max(a, b));
    ASSERT_GE(actual.a, std::min(a, b) - tolerance) << cell.x << ", " << cell.y << ", " << cell.z;
    ASSERT_LE(actual.a, std::max(a, b) + tolerance) << cell.x << ", " << cell.y << ", " << cell.z;
    ASSERT_NEAR(actual.r, actual.a * params.scattering_factor, 2.0f * testing::half_tolerance(actual.r));
    if (std::abs(actual.a - centre.a) > 4.0f * testing::half_tolerance(centre.a)) ++moved;
  });
  // The jitter moves the samples of the rows above and below the eye's height.
  if (params.noise_scale != 0.0f) {
    EXPECT_GT(moved, int(kGrid.width * kGrid.height * kGrid.depth) / 8);
  }
}

INSTANTIATE_TEST_SUITE_P(VolumetricInjectionPassTest, InjectionJitter,
                         ::testing::Values(JitterCase{"NoJitter", 0.0f, 0, 0}, JitterCase{"BlueNoise", 1.0f, 0, 5},
                                           JitterCase{"InterleavedGradientNoise", 1.0f, 1, 70}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The box adds its density to the froxels inside it and nothing outside;
// froxels within a tenth of a unit of its faces may go either way.
TEST_F(VolumetricInjectionPassTest, TheFogBoxAddsItsDensityInsideAndNothingOutside) {
  VolumetricLightingParams params = fog_params();
  params.height_fog_density = 0.0f;
  const testing::Volume volume = run(params);
  int inside = 0, outside = 0;
  for_each_cell([&](glm::ivec3 cell) {
    const glm::vec3 offset = glm::abs(testing::froxel_centre(geometry_, cell, kCells) - params.box_position);
    const glm::vec3 half = params.box_size * 0.5f;
    if (glm::all(glm::lessThan(offset, half - 0.1f))) {
      expect_medium(volume.at(cell), medium(params, params.box_fog_density), cell);
      ++inside;
    } else if (glm::any(glm::greaterThan(offset, half + 0.1f))) {
      expect_medium(volume.at(cell), glm::vec4(0.0f), cell);
      ++outside;
    }
  });
  EXPECT_GT(inside, 20);
  EXPECT_GT(outside, 1000);
}

// The noise volume tiles space, `noise_position_multiplier` texels to the
// unit, 64 texels to the tile: here its first 32 columns hold 1 and the
// others 0.2, so the density steps every 16 units along x.
TEST_F(VolumetricInjectionPassTest, TheNoiseTexelAtAFroxelScalesItsDensity) {
  const VolumetricLightingParams params = uniform_params();
  const testing::Volume volume =
      run(params, 0, [](glm::ivec3 texel) -> unsigned char { return texel.x < 32 ? 255 : 51; });
  const float tile = 64.0f / params.noise_position_multiplier;
  int full = 0, thin = 0;
  for_each_cell([&](glm::ivec3 cell) {
    const float x = testing::froxel_centre(geometry_, cell, kCells).x;
    const float in_tile = x / tile - std::floor(x / tile);  // 0 to 1 across a tile
    if (std::abs(in_tile - 0.5f) < 0.01f || in_tile < 0.01f || in_tile > 0.99f) return;  // on a step
    const bool first_half = in_tile < 0.5f;
    expect_medium(volume.at(cell), medium(params, params.height_fog_density * (first_half ? 1.0f : 0.2f)), cell);
    ++(first_half ? full : thin);
  });
  EXPECT_GT(full, 500);
  EXPECT_GT(thin, 500);
}

TEST_F(VolumetricInjectionPassTest, PushesTheBlockAsTabledAndDispatchesOneInvocationPerFroxel) {
  VolumetricLightingParams params = fog_params();
  params.noise_scale = 0.125f;
  params.noise_type = 1;
  build(params, 42, camera_);
  testing::DispatchRecorder recorder;
  run_frame();
  EXPECT_EQ(calls_, "params frame camera");
  ASSERT_EQ(recorder.dispatches().size(), 1u);
  EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{2, 2, 16}));
  ASSERT_EQ(recorder.pushes().size(), 1u);
  const auto& block = recorder.pushes()[0];
  ASSERT_EQ(block.size(), 160u);
  using testing::field_at;
  for (size_t offset : {0, 4, 8}) EXPECT_EQ(field_at<float>(block, offset), 0.0f);
  EXPECT_EQ(field_at<float>(block, 12), params.density_modifier);
  EXPECT_EQ(field_at<glm::uvec3>(block, 16), glm::uvec3(16, 16, 16));
  EXPECT_EQ(field_at<uint32_t>(block, 28), 42u);
  EXPECT_EQ(field_at<float>(block, 32), 0.125f);
  EXPECT_EQ(field_at<int32_t>(block, 36), 1);
  EXPECT_EQ(field_at<float>(block, 40), camera_.znear);
  EXPECT_EQ(field_at<float>(block, 44), camera_.zfar);
  EXPECT_EQ(field_at<glm::mat4>(block, 48), camera_.inv_viewProj);
  EXPECT_EQ(field_at<float>(block, 112), params.noise_position_multiplier);
  EXPECT_EQ(field_at<float>(block, 116), 1.0f);
  EXPECT_EQ(field_at<float>(block, 120), params.height_fog_density);
  EXPECT_EQ(field_at<float>(block, 124), params.height_fog_falloff);
  EXPECT_EQ(field_at<glm::vec3>(block, 128), params.box_position);
  EXPECT_EQ(field_at<float>(block, 140), params.box_fog_density);
  EXPECT_EQ(field_at<glm::vec3>(block, 144), params.box_size);
  EXPECT_EQ(field_at<float>(block, 156), params.scattering_factor);
}

}  // namespace
}  // namespace velmora
