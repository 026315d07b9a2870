// The injection pass writes each froxel's medium from the height fog, the fog
// box and the noise volume; compared with a CPU evaluation of every froxel of
// a small grid, with and without the per-frame depth jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "graphics/passes/volumetric_lighting_injection_pass.hpp"
#include "passes/froxel_reference.hpp"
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

unsigned char noise_byte(glm::ivec3 t) { return static_cast<unsigned char>((t.x * 7 + t.y * 13 + t.z * 3) % 256); }
unsigned char blue_noise_byte(glm::ivec2 t) { return static_cast<unsigned char>((t.x * 8 + t.y) * 4 + 2); }

VolumetricLightingParams fog_params() {
  VolumetricLightingParams params;
  params.density_modifier = 0.5f;
  params.height_fog_density = 2.0f;
  params.height_fog_falloff = 0.3f;
  params.box_position = {1.0f, 3.0f, -2.0f};
  params.box_size = {6.0f, 4.0f, 10.0f};
  params.box_fog_density = 1.5f;
  params.noise_position_multiplier = 2.0f;
  params.scattering_factor = 0.25f;
  params.noise_scale = 0.0f;
  // The blocks carry constants in these places, whatever the configuration holds.
  params.halton_xy = {0.3f, -0.7f};
  params.jitter_scale = 0.9f;
  params.noise_speed_multiplier = 4.0f;
  return params;
}

glm::vec4 reference_medium(glm::ivec3 cell, const VolumetricLightingParams& params, const PerFrameData& camera,
                           uint32_t frame) {
  const glm::uvec3 grid(kGrid.width, kGrid.height, kGrid.depth);
  const float jitter = testing::froxel_jitter(
      cell, frame, params.noise_scale, params.noise_type,
      [](glm::ivec2 t) { return float(blue_noise_byte(t)) / 255.0f; }, glm::ivec2(kBlueNoiseSize));
  const glm::vec3 coordinate = testing::froxel_cell_coordinate(cell, grid, jitter);
  const float depth = testing::froxel_view_depth(coordinate.z, camera.znear, camera.zfar);
  const glm::vec3 p = testing::froxel_world_position(glm::vec2(coordinate), depth, camera.inv_viewProj, camera.znear);
  float density = params.height_fog_density * std::exp(-params.height_fog_falloff * std::max(p.y, 0.0f));
  const glm::vec3 offset = glm::abs(p - params.box_position);
  if (glm::all(glm::lessThanEqual(offset, params.box_size * 0.5f))) density += params.box_fog_density;
  const glm::ivec3 noise_texel = glm::ivec3(glm::floor(p * params.noise_position_multiplier)) & int(kNoiseSize - 1);
  const float extinction = params.density_modifier * density * float(noise_byte(noise_texel)) / 255.0f;
  return {glm::vec3(extinction * params.scattering_factor), extinction};
}

class VolumetricInjectionPassTest : public testing::PassFixture {
 protected:
  // Builds the pass on known noise textures; the providers return the values given.
  void build(const VolumetricLightingParams& params, uint32_t frame, const PerFrameData& camera) {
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
          volume[(z * kNoiseSize + y) * kNoiseSize + x] = noise_byte(glm::ivec3(x, y, z));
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

  PerFrameData camera_ = testing::make_camera({0.0f, 2.0f, 10.0f}, {0.0f, 2.0f, 0.0f}, 1.0f, 1.0f, 0.5f, 50.0f);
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

TEST_P(InjectionJitter, EveryFroxelMatchesTheCpuEvaluation) {
  VolumetricLightingParams params = fog_params();
  params.noise_scale = GetParam().noise_scale;
  params.noise_type = GetParam().noise_type;
  build(params, GetParam().frame, camera_);
  run_frame();
  const testing::Volume medium{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*froxels_)};
  int mismatches = 0, in_box = 0, foggy = 0;
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < int(kGrid.height); ++y) {
      for (int x = 0; x < int(kGrid.width); ++x) {
        const glm::vec4 expected = reference_medium({x, y, z}, params, camera_, GetParam().frame);
        const glm::vec4 actual = medium.at({x, y, z});
        bool same = true;
        for (int c = 0; c < 4; ++c)
          same = same && std::abs(actual[c] - expected[c]) <= testing::half_tolerance(expected[c]);
        // A froxel on a noise-texel or box boundary may land on either side.
        if (!same) ++mismatches;
        if (expected.a > 0.5f * params.density_modifier * params.box_fog_density) ++in_box;
        if (expected.a > 0.0f) ++foggy;
      }
    }
  }
  const int total = int(kGrid.width * kGrid.height * kGrid.depth);
  EXPECT_LE(mismatches, total / 100) << mismatches << " of " << total;
  EXPECT_GT(in_box, 0);
  EXPECT_GT(foggy, total / 2);
}

INSTANTIATE_TEST_SUITE_P(VolumetricInjectionPassTest, InjectionJitter,
                         ::testing::Values(JitterCase{"NoJitter", 0.0f, 0, 0}, JitterCase{"BlueNoise", 1.0f, 0, 5},
                                           JitterCase{"InterleavedGradientNoise", 1.0f, 1, 70}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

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
