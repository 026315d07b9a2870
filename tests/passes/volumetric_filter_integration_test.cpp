// The last two volumetric passes on a known volume of source functions (the
// light a cell sends towards the eye per unit of extinction, rgb) and
// extinctions (a): the spatial filter against a CPU 3 by 3 binomial filter of
// each slice of the light the cells send out (or a copy with filtering off),
// the integration against Beer-Lambert's law along every ray of a uniform
// medium, seen in perspective and orthographically, and slice by slice along
// every column of a random one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/packing.hpp>
#include <ostream>
#include <random>
#include <string>

#include "application/scene/camera_projection.hpp"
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

// Random source function (rgb) and extinction (a) per froxel, rounded to half floats.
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
          // The light sent out, source times extinction, is what is smoothed,
          // and the extinction with it; their ratio is the smoothed source.
          glm::vec3 sent(0.0f);
          float extinction = 0.0f;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const glm::vec4 neighbour = input.at({std::clamp(x + dx, 0, n - 1), std::clamp(y + dy, 0, n - 1), z});
              sent += weights[dx + 1] * weights[dy + 1] * glm::vec3(neighbour) * neighbour.a;
              extinction += weights[dx + 1] * weights[dy + 1] * neighbour.a;
            }
          }
          expected = glm::vec4(sent / extinction, extinction);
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
  ASSERT_EQ(block.size(), 96u);
  EXPECT_EQ(testing::field_at<glm::uvec3>(block, 0), glm::uvec3(16, 16, 16));
  EXPECT_EQ(testing::field_at<uint32_t>(block, 12), 77u);
  EXPECT_EQ(testing::field_at<float>(block, 16), 0.5f);
  EXPECT_EQ(testing::field_at<int32_t>(block, 20), 1);
  EXPECT_EQ(testing::field_at<float>(block, 24), camera.znear);
  EXPECT_EQ(testing::field_at<float>(block, 28), camera.zfar);
  EXPECT_EQ(testing::field_at<glm::mat4>(block, 32), camera.inv_viewProj);

  const testing::Volume output{input.size, read_floats(*integrated)};
  const glm::uvec3 cells(kGrid.width, kGrid.height, kGrid.depth);
  for (int y = 0; y < int(kGrid.height); ++y) {
    for (int x = 0; x < int(kGrid.width); ++x) {
      glm::vec3 scattered(0.0f);
      float transmittance = 1.0f;
      // Each cell is crossed along the column's ray, from its near face to its far face.
      glm::vec3 near_face = testing::froxel_ray_point(geometry, {x, y}, cells, testing::froxel_depth(geometry, 0.0f));
      for (int z = 0; z < int(kGrid.depth); ++z) {
        const glm::vec3 far_face = testing::froxel_ray_point(
            geometry, {x, y}, cells, testing::froxel_depth(geometry, float(z + 1) / float(kGrid.depth)));
        const glm::vec4 cell = input.at({x, y, z});
        const float optical_depth = cell.a * glm::distance(far_face, near_face);
        near_face = far_face;
        // What the cell absorbs, 1 - exp(-optical depth), it gives back as its source.
        scattered += transmittance * glm::vec3(cell) * float(-std::expm1(-optical_depth));
        const float cell_transmittance = std::exp(-optical_depth);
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

// Light seen through a uniform medium: of extinction sigma and source
// function J (sigma J given off per unit length towards the eye), a stretch s
// of a ray through it lets exp(-sigma s) of what lies behind through and adds
// J (1 - exp(-sigma s)) of its own. A perspective camera's rays leave the eye at an angle to
// the view axis, so a column's ray crosses its slices at lengths longer than
// their depths, the more so towards the corners; an orthographic camera's
// rays are parallel to the axis and cross every column's slices alike.
// The fog fills the grid from the camera's near plane to its far one, at
// the deepest perspective drawn too (a far plane 1e9 times the near one, or
// further and drawn at that depth), whose slices are mostly near the eye.
struct CameraCase {
  const char* name;
  bool orthographic;
  float near = 0.5f;
  float far = 30.0f;

  friend void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }
};

class UniformMedium : public VolumetricFilterIntegrationTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(UniformMedium, AttenuatesAndGlowsAsBeerLambertSaysAlongEveryRay) {
  // The planes the camera is drawn with.
  const foundation::PerspectiveProjection planes{1.2f, 1.0f, GetParam().near, GetParam().far};
  const float near = application::projection_near(planes), far = application::projection_far(planes);
  // About as dense as to let exp(-4.5) through along the view axis to the far
  // plane, at least the least a half float holds, and as the input's half floats hold it.
  const float kSigma = glm::unpackHalf1x16(glm::packHalf1x16(std::max(4.5f / far, 0x1p-24f)));
  const glm::vec3 source(0.2f, 0.5f, 1.0f);
  testing::Volume input{{kGrid.width, kGrid.height, kGrid.depth}, {}};
  for (uint32_t i = 0; i < kGrid.width * kGrid.height * kGrid.depth; ++i) {
    input.rgba.insert(input.rgba.end(), {source.r, source.g, source.b, kSigma});
  }
  const auto filtered = add_input("Light Scattering Filtered", input);
  const auto integrated = add_image("Integrated Light Scattering Texture", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
  // A wide view, 1.2 rad high and 1.5 times as wide, whose corner rays are half
  // as long again as their depth.
  const glm::vec3 eye(0.0f, 2.0f, 10.0f), target(0.0f, 2.0f, 0.0f);
  constexpr float kAspect = 1.5f;
  PerFrameData camera = testing::make_camera(eye, target, 1.2f, kAspect, GetParam().near, GetParam().far);
  testing::FroxelCamera geometry = testing::froxel_camera(eye, target, 1.2f, kAspect, near, far);
  if (GetParam().orthographic) {
    foundation::OrthographicProjection projection;
    projection.left = -6.0f;
    projection.right = 6.0f;
    projection.bottom = -4.0f;
    projection.top = 4.0f;
    projection.near = near;
    projection.far = far;
    camera.proj = application::projection_matrix(projection, kAspect);
    camera.inv_viewProj = glm::inverse(camera.proj * camera.view);
    geometry = testing::orthographic_froxel_camera(eye, target, 4.0f, kAspect, near, far);
  }
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  graph_->add_pass<graphics::VolumetricLightingIntegrationPass>(
      filtered, integrated, nearest_->sampler_, [params] { return params; }, [] { return 0u; },
      [camera] { return camera; }, &gpu_);
  run_frame();
  const testing::Volume output{input.size, read_floats(*integrated)};
  const glm::uvec3 cells(kGrid.width, kGrid.height, kGrid.depth);
  // Length of the ray through `column` from the grid's near face to the far face of slice z.
  const auto ray_distance = [&](glm::ivec2 column, int z) {
    const float far_face = testing::froxel_depth(geometry, float(z + 1) / float(kGrid.depth));
    return glm::distance(testing::froxel_ray_point(geometry, column, cells, far_face),
                         testing::froxel_ray_point(geometry, column, cells, near));
  };
  for (int y = 0; y < int(kGrid.height); ++y) {
    for (int x = 0; x < int(kGrid.width); ++x) {
      for (int z = 0; z < int(kGrid.depth); ++z) {
        const float transmittance = std::exp(-kSigma * ray_distance({x, y}, z));
        const glm::vec4 actual = output.at({x, y, z});
        ASSERT_NEAR(actual.a, transmittance, 0.004f * transmittance + 1e-4f) << x << ", " << y << ", " << z;
        for (int c = 0; c < 3; ++c) {
          const float glow = source[c] * (1.0f - transmittance);
          ASSERT_NEAR(actual[c], glow, 0.004f * glow + 1e-4f) << x << ", " << y << ", " << z << " channel " << c;
        }
      }
    }
  }

  // A surface as far along its ray in a corner as in the middle is seen
  // through as much fog: the middle column's transmittance at the corner's
  // slice distances, its logarithm interpolated (linear in distance here).
  const glm::ivec2 corner(0, 0), middle(7, 8);
  int compared = 0;
  for (int z = 0; z < int(kGrid.depth); ++z) {
    const float s = ray_distance(corner, z);
    for (int k = 0; k + 1 < int(kGrid.depth); ++k) {
      const float s0 = ray_distance(middle, k), s1 = ray_distance(middle, k + 1);
      if (s < s0 || s > s1) continue;
      // Where a half float no longer holds the light let through, its logarithm says nothing.
      if (output.at({middle, k + 1}).a < 1e-3f) continue;
      const float t = (s - s0) / (s1 - s0);
      const float middle_transmittance =
          std::exp(glm::mix(std::log(output.at({middle, k}).a), std::log(output.at({middle, k + 1}).a), t));
      EXPECT_NEAR(output.at({corner, z}).a, middle_transmittance, 0.006f * middle_transmittance + 1e-4f)
          << "at " << s << " along the ray";
      ++compared;
    }
  }
  EXPECT_GE(compared, 8);
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(VolumetricFilterIntegrationTest, UniformMedium,
                         ::testing::Values(CameraCase{"Perspective", false}, CameraCase{"Orthographic", true},
                                           CameraCase{"PerspectiveFarAtTheDeepestRatio", false, 0.01f, 1e7f},
                                           CameraCase{"PerspectiveFarBeyondTheDeepestRatio", false, 1.0f, 1e10f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace velmora
