// The five volumetric passes in one frame graph over the engine's 128-cell
// froxel volumes and 64-texel noise volume: the graph orders them as the
// chain, the grids are the engine's whatever the inputs, the noise is made
// once, and the integrated volume is a physically sensible accumulation.
#include <gtest/gtest.h>

#include <cstring>

#include "application/scene/directional_light_fit.hpp"
#include "foundation/pre_exposure.hpp"
#include "graphics/passes/volumetric_lighting_injection_pass.hpp"
#include "graphics/passes/volumetric_lighting_integration_pass.hpp"
#include "graphics/passes/volumetric_lighting_noise_pass.hpp"
#include "graphics/passes/volumetric_lighting_scattering_pass.hpp"
#include "graphics/passes/volumetric_lighting_spatial_filter_pass.hpp"
#include "passes/volumetric_test_support.hpp"
#include "support/dispatch_recorder.hpp"
#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::GpuDirectionalLight;
using foundation::LightViewProj;
using foundation::VolumetricLightingParams;
using Dispatch = std::array<uint32_t, 3>;

// 128 cells a side also fixes the dispatch counts checked below: 128 / 8 = 16 groups across and
// down.
constexpr VkExtent3D kFroxels{128, 128, 128};
constexpr VkFormat kFroxelFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

// Each test sets params_, calls build_chain, then compiles and runs the graph itself, so it can
// check the compile output and the dispatches in between.
class VolumetricChainTest : public testing::PassFixture {
 protected:
  // The five passes over the engine's volumes, added out of order, lit by one
  // sun; returns the integrated volume.
  std::shared_ptr<foundation::ImageInstance> build_chain() {
    const foundation::PerFrameData camera =
        testing::make_camera({0.0f, 2.0f, 10.0f}, {0.0f, 1.0f, 0.0f}, 1.2f, 1300.0f / 900.0f, 0.1f, 100.0f);
    GpuDirectionalLight sun;
    sun.color = glm::vec3(1.0f);
    sun.intensity = 4.0f;
    sun.direction = glm::normalize(glm::vec3(-0.4f, 1.0f, 0.3f));
    // The view comes first because the projection is fitted in that light's space; the pair must
    // come from the same sun direction and camera.
    const glm::mat4 light_view = application::compute_directional_light_view(sun.direction, camera.inv_viewProj);
    const LightViewProj light{light_view, application::compute_directional_light_projection(
                                              light_view, camera.inv_viewProj, 1.0f, 8192.0f, 10.0f)};
    constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    const auto camera_buffer = add_buffer("Camera Uniform Buffer", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(camera),
                                          &camera, sizeof(camera));
    const auto view_proj = add_buffer("View Proj Light Storage Buffer", kStorage, std::vector{light}, 2);
    const auto directional = add_buffer("Directional Light Storage Buffer", kStorage, std::vector{sun}, 2);
    // The point and spot lists are empty and no_lights reports 0 for both, leaving the sun as the
    // only light. The buffers still exist because the scattering pass takes them as inputs.
    const auto point = add_buffer("Point Light Storage Buffer", kStorage, std::vector<foundation::GpuPointLight>{}, 1);
    const auto spot = add_buffer("Spot Light Storage Buffer", kStorage, std::vector<foundation::GpuSpotLight>{}, 1);
    const auto blue_noise = add_input_image("Blue Noise Texture", VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
    const auto shadow_map =
        add_input_image("Shadow Map", VK_FORMAT_D32_SFLOAT, {64, 64, 1}, foundation::TextureType::Depth);
    // A metered average whose pre-exposure is 1, for this dim sun.
    const auto average = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
    testing::write_image(gpu_, *allocator_, *average, testing::half_texels({1.0f / foundation::kPreExposureHeadroom}));
    std::vector<unsigned char> blue(16 * 16 * 4);
    for (size_t i = 0; i < blue.size(); ++i) blue[i] = static_cast<unsigned char>(i * 37 % 251);
    testing::write_image(gpu_, *allocator_, *blue_noise, blue);
    const float far_depth = 1.0f;
    std::vector<unsigned char> depths(64 * 64 * 4);
    // A D32 texel is one 4-byte float, so the loop steps by 4 and writes the same depth into all
    // 4096 texels. Copying the bytes avoids treating the char storage as floats.
    for (size_t i = 0; i < depths.size(); i += 4) std::memcpy(&depths[i], &far_depth, 4);
    testing::write_image(gpu_, *allocator_, *shadow_map, depths);

    foundation::ImageTemplate noise_template("Volumetric Noise Texture");
    noise_template.set_image_type(foundation::TextureType::Color, VK_FORMAT_R8_UNORM, foundation::ImageType::Image3D);
    noise_template.set_image_size(64, 64, 64);
    noise_template.set_clear_color({{1.0f, 0.0f, 0.0f, 1.0f}});
    const auto noise = graph_->add_resource(std::move(noise_template), 0);
    // These images are what links the passes: injection fills the froxel data, scattering turns it
    // into light, the filter smooths that, and integration writes the result. Swapping two of them
    // in the calls below would change the order the graph finds.
    const auto froxel_data = add_image("Froxel Data 0", kFroxelFormat, kFroxels);
    const auto scattering = add_image("Light Scattering Texture", kFroxelFormat, kFroxels);
    const auto filtered = add_image("Light Scattering Filtered", kFroxelFormat, kFroxels);
    const auto integrated = add_image("Integrated Light Scattering Texture", kFroxelFormat, kFroxels);

    // The parameters and frame number are read through the fixture at each call, so a test can
    // change them between frames without rebuilding the graph. The camera is captured by copy
    // because the local one is gone once this function returns.
    const auto params_provider = [this] { return params_; };
    const auto frame_provider = [this] { return frame_; };
    const auto camera_provider = [camera] { return camera; };
    const auto no_lights = [] { return 0u; };
    // Added out of order: the graph must sort them into the chain.
    graph_->add_pass<graphics::VolumetricLightingIntegrationPass>(
        filtered, integrated, nearest_->sampler_, params_provider, frame_provider, camera_provider, &gpu_);
    graph_->add_pass<graphics::VolumetricLightingSpatialFilterPass>(scattering, filtered, linear_->sampler_,
                                                                    params_provider, &gpu_);
    graph_->add_pass<graphics::VolumetricLightingScatteringPass>(
        camera_buffer, view_proj, directional, point, spot, blue_noise, froxel_data, shadow_map, scattering, average,
        nearest_->sampler_, params_provider, frame_provider, camera_provider, no_lights, no_lights, &gpu_);
    graph_->add_pass<graphics::VolumetricLightingInjectionPass>(
        blue_noise, noise, froxel_data, nearest_->sampler_, params_provider, frame_provider, camera_provider, &gpu_);
    // Added last yet has to run first, since injection takes the noise image as an input.
    graph_->add_pass<graphics::VolumetricLightingNoisePass>(noise, &gpu_);
    return integrated;
  }

  VolumetricLightingParams params_;
  // Tests advance this by hand; nothing in this fixture increments it.
  uint32_t frame_ = 1;
};

TEST_F(VolumetricChainTest, RunsInOrderOnTheEngineGridAndAccumulatesTheFog) {
  // The default configuration, with the fog box moved in front of the camera.
  params_.box_position = {0.0f, 1.0f, 0.0f};
  params_.box_size = {4.0f, 4.0f, 4.0f};
  const auto integrated = build_chain();

  ::testing::internal::CaptureStdout();
  graph_->compile();
  // The capture began after build_chain, so anything printed while adding passes stays out of this
  // exact comparison.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Sorted Nodes:\nVolumetric Lighting Noise Pass\nVolumetric Lighting Injection Pass\n"
            "Volumetric Lighting Scattering Pass\nVolumetric Lighting Spatial Filter Pass\n"
            "Volumetric Lighting Integration Pass\n");

  // Created after compiling and just before the frame, so the list compared below holds the
  // dispatches of that frame.
  testing::DispatchRecorder recorder;
  run_frame();
  // The noise volume takes 64 / 8 = 8 groups across and down and one per slice, 64 deep. The
  // froxel passes take 16 by 16 with one per slice, except the last, which covers each column with
  // a single group in depth.
  EXPECT_EQ(recorder.dispatches(),
            (std::vector<Dispatch>{{8, 8, 64}, {16, 16, 128}, {16, 16, 128}, {16, 16, 128}, {16, 16, 1}}));
  // Without this the second comparison would also see the first frame's five dispatches.
  recorder.clear();
  frame_ = 2;
  run_frame();
  // Four entries instead of five: the noise volume from the first frame is kept and not dispatched
  // again.
  EXPECT_EQ(recorder.dispatches(), (std::vector<Dispatch>{{16, 16, 128}, {16, 16, 128}, {16, 16, 128}, {16, 16, 1}}));

  // Along every column the transmittance only falls and the gathered light only grows.
  const testing::Volume volume{{128, 128, 128}, read_floats(*integrated)};
  // The loops visit 4, 45, 86 and 127 on each axis, 16 columns in all, including the last row and
  // column of the grid.
  int fogged_columns = 0;
  for (int y = 4; y < 128; y += 41) {
    for (int x = 4; x < 128; x += 41) {
      // The state before any fog, no light gathered and full transmittance, so the first slice is
      // checked by the same rules as the rest.
      glm::vec4 previous(0.0f, 0.0f, 0.0f, 1.0f);
      for (int z = 0; z < 128; ++z) {
        const glm::vec4 cell = volume.at({x, y, z});
        // The slack covers half-float rounding, whose step just below 1 is 2^-11, about 0.0005.
        ASSERT_LE(cell.a, previous.a + 1e-3f) << x << ", " << y << ", " << z;
        ASSERT_GE(cell.a, 0.0f);
        ASSERT_GE(cell.r, previous.r - 1e-3f) << x << ", " << y << ", " << z;
        previous = cell;
      }
      // After the loop this holds the deepest cell, so a column counts when it lost over 1 % of
      // the light behind it and gathered some red.
      if (previous.a < 0.99f && previous.r > 0.0f) ++fogged_columns;
    }
  }
  // A completely clear volume would pass every check in the loop, so at least one column must
  // really contain fog.
  EXPECT_GT(fogged_columns, 0);
}

// With every density 0 the air is clear: the integrated volume lets all light
// through (transmittance exactly 1) and adds none, so the lit scene is the
// fog-free one.
TEST_F(VolumetricChainTest, ZeroDensityGivesExactlyNoFog) {
  // Height fog and box fog are separate sources, and either one left on would dim some cells.
  params_.height_fog_density = 0.0f;
  params_.box_fog_density = 0.0f;
  const auto integrated = build_chain();
  graph_->compile();
  run_frame();
  const std::vector<float> values = read_floats(*integrated);
  // Guards the indexing below: 128 cubed cells of four channels is 8388608 floats, so i + 3 stays
  // in range.
  ASSERT_EQ(values.size(), size_t{128} * 128 * 128 * 4);
  for (size_t i = 0; i < values.size(); i += 4) {
    // Exact comparison is possible because half floats represent 0 and 1 without rounding. The
    // failure message gives the cell index, not the float index.
    ASSERT_EQ(values[i], 0.0f) << i / 4;
    ASSERT_EQ(values[i + 1], 0.0f) << i / 4;
    ASSERT_EQ(values[i + 2], 0.0f) << i / 4;
    ASSERT_EQ(values[i + 3], 1.0f) << i / 4;
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
