// The last two volumetric passes on a known volume: the spatial filter
// against a CPU 3 by 3 binomial filter of each slice (or a copy with
// filtering off), the integration against Beer-Lambert's law in a uniform
// medium and slice by slice along every column of a random one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/packing.hpp>
#include <random>

#include "graphics/passes/volumetric_lighting_integration_pass.hpp"
#include "graphics/passes/volumetric_lighting_spatial_filter_pass.hpp"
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

// Random light (rgb) and extinction (a) per froxel, rounded to half floats.
testing::Volume random_volume(uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> light(0.0f, 2.0f), extinction(0.0f, 0.3f);
  testing::Volume volume{{kGrid.width, kGrid.height, kGrid.depth}, {}};
  for (uint32_t i = 0; i < kGrid.width * kGrid.height * kGrid.depth; ++i) {
    for (int c = 0; c < 3; ++c) volume.rgba.push_back(glm::unpackHalf1x16(glm::packHalf1x16(light(random))));
    volume.rgba.push_back(glm::unpackHalf1x16(glm::packHalf1x16(extinction(random))));
  }
  return volume;
}

class VolumetricFilterIntegrationTest : public testing::PassFixture {
 protected:
  std::shared_ptr<foundation::ImageInstance> add_input(const std::string& name, const testing::Volume& volume) {
    const auto image = add_input_image(name, VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
    testing::write_image(gpu_, *allocator_, *image, testing::half_texels(volume.rgba));
    return image;
  }
};

class SpatialFilterSwitch : public VolumetricFilterIntegrationTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SpatialFilterSwitch, FiltersEachSliceOrCopiesIt) {
  const testing::Volume input = random_volume(7);
  const auto scattering = add_input("Light Scattering Texture", input);
  const auto filtered = add_image("Light Scattering Filtered", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
  VolumetricLightingParams params;
  params.enable_spatial_filtering = GetParam();
  graph_->add_pass<graphics::VolumetricLightingSpatialFilterPass>(
      scattering, filtered, linear_->sampler_, [params] { return params; }, &gpu_);
  testing::DispatchRecorder recorder;
  run_frame();
  // Recorded and dispatched either way: the switch only reaches the shader.
  ASSERT_EQ(recorder.dispatches().size(), 1u);
  EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{2, 2, 16}));
  ASSERT_EQ(recorder.pushes().size(), 1u);
  ASSERT_EQ(recorder.pushes()[0].size(), 16u);
  EXPECT_EQ(testing::field_at<glm::uvec3>(recorder.pushes()[0], 0), glm::uvec3(16, 16, 16));
  EXPECT_EQ(testing::field_at<int32_t>(recorder.pushes()[0], 12), GetParam());

  const testing::Volume output{input.size, read_floats(*filtered)};
  const int n = int(kGrid.width);
  const float weights[3] = {0.25f, 0.5f, 0.25f};
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        glm::vec4 expected = input.at({x, y, z});
        if (GetParam() != 0) {
          expected = glm::vec4(0.0f);
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const glm::ivec3 neighbour(std::clamp(x + dx, 0, n - 1), std::clamp(y + dy, 0, n - 1), z);
              expected += weights[dx + 1] * weights[dy + 1] * input.at(neighbour);
            }
          }
        }
        const glm::vec4 actual = output.at({x, y, z});
        for (int c = 0; c < 4; ++c) {
          ASSERT_NEAR(actual[c], expected[c], 2.0f * testing::half_tolerance(expected[c]))
              << x << ", " << y << ", " << z << " channel " << c;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VolumetricFilterIntegrationTest, SpatialFilterSwitch, ::testing::Values(1, 0),
                         [](const auto& case_info) { return case_info.param != 0 ? "On" : "Off"; });

TEST_F(VolumetricFilterIntegrationTest, IntegratesEveryColumnFrontToBack) {
  const testing::Volume input = random_volume(11);
  const auto filtered = add_input("Light Scattering Filtered", input);
  const auto integrated = add_image("Integrated Light Scattering Texture", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
  const PerFrameData camera = testing::make_camera({0.0f, 2.0f, 10.0f}, {0.0f, 2.0f, 0.0f}, 1.0f, 1.0f, 0.5f, 30.0f);
  const testing::FroxelCamera geometry =
      testing::froxel_camera({0.0f, 2.0f, 10.0f}, {0.0f, 2.0f, 0.0f}, 1.0f, 1.0f, 0.5f, 30.0f);
  VolumetricLightingParams params;
  params.noise_scale = 0.5f;
  params.noise_type = 1;
  graph_->add_pass<graphics::VolumetricLightingIntegrationPass>(
      filtered, integrated, nearest_->sampler_, [params] { return params; }, [] { return 77u; },
      [camera] { return camera; }, &gpu_);
  testing::DispatchRecorder recorder;
  run_frame();
  ASSERT_EQ(recorder.dispatches().size(), 1u);
  EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{2, 2, 1}));
  ASSERT_EQ(recorder.pushes().size(), 1u);
  const auto& block = recorder.pushes()[0];
  ASSERT_EQ(block.size(), 32u);
  EXPECT_EQ(testing::field_at<glm::uvec3>(block, 0), glm::uvec3(16, 16, 16));
  EXPECT_EQ(testing::field_at<uint32_t>(block, 12), 77u);
  EXPECT_EQ(testing::field_at<float>(block, 16), 0.5f);
  EXPECT_EQ(testing::field_at<int32_t>(block, 20), 1);
  EXPECT_EQ(testing::field_at<float>(block, 24), camera.znear);
  EXPECT_EQ(testing::field_at<float>(block, 28), camera.zfar);

  const testing::Volume output{input.size, read_floats(*integrated)};
  for (int y = 0; y < int(kGrid.height); ++y) {
    for (int x = 0; x < int(kGrid.width); ++x) {
      glm::vec3 scattered(0.0f);
      float transmittance = 1.0f;
      float near_face = testing::froxel_depth(geometry, 0.0f);
      for (int z = 0; z < int(kGrid.depth); ++z) {
        const float far_face = testing::froxel_depth(geometry, float(z + 1) / float(kGrid.depth));
        const glm::vec4 cell = input.at({x, y, z});
        const float extinction = std::max(cell.a, 1e-6f);
        const float cell_transmittance = std::exp(-extinction * (far_face - near_face));
        near_face = far_face;
        scattered += transmittance * (glm::vec3(cell) - glm::vec3(cell) * cell_transmittance) / extinction;
        transmittance *= cell_transmittance;
        const glm::vec4 actual = output.at({x, y, z});
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(actual[c], scattered[c], 2.0f * testing::half_tolerance(scattered[c]))
              << x << ", " << y << ", " << z;
        }
        ASSERT_NEAR(actual.a, transmittance, 2.0f * testing::half_tolerance(transmittance))
            << x << ", " << y << ", " << z;
      }
    }
  }
}

// Light seen through a uniform medium: of extinction sigma, giving off S per
// unit length towards the eye, a depth d of it lets exp(-sigma d) of what lies
// behind through and adds S (1 - exp(-sigma d)) / sigma of its own. The
// middle columns look along the view axis, so their depth is their ray length.
TEST_F(VolumetricFilterIntegrationTest, AUniformMediumAttenuatesAndGlowsAsBeerLambertSays) {
  constexpr float kSigma = 0.15f;
  const glm::vec3 source(0.2f, 0.5f, 1.0f);
  testing::Volume input{{kGrid.width, kGrid.height, kGrid.depth}, {}};
  for (uint32_t i = 0; i < kGrid.width * kGrid.height * kGrid.depth; ++i) {
    input.rgba.insert(input.rgba.end(), {source.r, source.g, source.b, kSigma});
  }
  const auto filtered = add_input("Light Scattering Filtered", input);
  const auto integrated = add_image("Integrated Light Scattering Texture", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
  const glm::vec3 eye(0.0f, 2.0f, 10.0f), target(0.0f, 2.0f, 0.0f);
  const PerFrameData camera = testing::make_camera(eye, target, 1.0f, 1.0f, 0.5f, 30.0f);
  const testing::FroxelCamera geometry = testing::froxel_camera(eye, target, 1.0f, 1.0f, 0.5f, 30.0f);
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  graph_->add_pass<graphics::VolumetricLightingIntegrationPass>(
      filtered, integrated, nearest_->sampler_, [params] { return params; }, [] { return 0u; },
      [camera] { return camera; }, &gpu_);
  run_frame();
  const testing::Volume output{input.size, read_floats(*integrated)};
  const glm::uvec3 cells(kGrid.width, kGrid.height, kGrid.depth);
  for (int y = 7; y <= 8; ++y) {
    for (int x = 7; x <= 8; ++x) {
      const glm::vec3 first = testing::froxel_centre(geometry, {x, y, 0}, cells);
      const glm::vec3 ray = glm::normalize(first - eye);
      ASSERT_GT(glm::dot(ray, geometry.forward), 0.998f);
      for (int z = 0; z < int(kGrid.depth); ++z) {
        // From the grid's near face to the far face of slice z.
        const float d = testing::froxel_depth(geometry, float(z + 1) / float(kGrid.depth)) - geometry.znear;
        const float transmittance = std::exp(-kSigma * d);
        const glm::vec4 actual = output.at({x, y, z});
        ASSERT_NEAR(actual.a, transmittance, 0.004f * transmittance + 1e-4f) << x << ", " << y << ", " << z;
        for (int c = 0; c < 3; ++c) {
          const float glow = source[c] * (1.0f - transmittance) / kSigma;
          ASSERT_NEAR(actual[c], glow, 0.004f * glow + 1e-4f) << x << ", " << y << ", " << z << " channel " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora
