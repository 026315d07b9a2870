// The scattering pass lights a known medium with a directional light through
// a known shadow map, with point and spot lights, for every phase function;
// every froxel's source function (the light it sends towards the eye per unit
// of extinction, pre-exposed) is compared with single scattering at its
// place, from the published phase models and the lights' falloff, and an
// isotropic medium under open sky with the irradiance over 4 pi.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "application/scene/camera_projection.hpp"
#include "application/scene/directional_light_fit.hpp"
#include "foundation/pre_exposure.hpp"
#include "graphics/passes/volumetric_lighting_scattering_pass.hpp"
#include "passes/froxel_geometry.hpp"
#include "passes/phase_models.hpp"
#include "passes/volumetric_test_support.hpp"
#include "support/dispatch_recorder.hpp"
#include "support/pass_fixture.hpp"
#include "support/punctual_light_reference.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::GpuDirectionalLight;
using foundation::GpuPointLight;
using foundation::GpuSpotLight;
using foundation::LightViewProj;
using foundation::PerFrameData;
using foundation::VolumetricLightingParams;

constexpr VkExtent3D kGrid{16, 16, 16};
constexpr uint32_t kShadowSize = 32;

float as_half(float value) { return glm::unpackHalf1x16(glm::packHalf1x16(value)); }

// The medium of every froxel unless a test gives its own: scattering (rgb) and extinction (a).
const glm::vec4 kMedium{as_half(0.2f), as_half(0.3f), as_half(0.4f), as_half(0.5f)};

// The share of a medium's extinction that scatters.
glm::vec3 albedo(glm::vec4 medium) { return medium.a > 0.0f ? glm::vec3(medium) / medium.a : glm::vec3(0.0f); }

struct Lights {
  std::vector<GpuDirectionalLight> directional;
  std::vector<LightViewProj> view_projections;
  std::vector<GpuPointLight> points;
  std::vector<GpuSpotLight> spots;
};

// Left half of the shadow map holds an occluder in front of everything, the right half nothing.
float shadow_depth(glm::ivec2 texel) { return texel.x < int(kShadowSize / 2) ? 0.0f : 1.0f; }

// A shadow map's size and the depth of each texel.
struct ShadowMap {
  uint32_t size;
  std::function<float(glm::ivec2)> depth;
};

const ShadowMap kHalfShadowed{kShadowSize, shadow_depth};
const ShadowMap kOpenSky{kShadowSize, [](glm::ivec2) { return 1.0f; }};

// The camera of every test here, and where its froxels sit.
constexpr glm::vec3 kEye{0.0f, 2.0f, 10.0f};
constexpr glm::vec3 kTarget{0.0f, 2.0f, 0.0f};
const testing::FroxelCamera kGeometry = testing::froxel_camera(kEye, kTarget, 1.0f, 1.0f, 0.5f, 50.0f);

glm::vec3 froxel_centre(glm::ivec3 cell) {
  return testing::froxel_centre(kGeometry, cell, {kGrid.width, kGrid.height, kGrid.depth});
}

// Single scattering of the lights into the eye per unit of extinction: for
// each light, its colour and intensity as it arrives (shadowed, attenuated,
// in its cone), times the phase of the turn from its direction of travel
// towards the eye, times the medium's albedo.
glm::vec3 reference_scattering(glm::ivec3 cell, const Lights& lights, const VolumetricLightingParams& params,
                               glm::vec3 scattering = albedo(kMedium)) {
  const glm::vec3 p = froxel_centre(cell);
  const glm::vec3 to_viewer = glm::normalize(kEye - p);
  const auto phase = [&](glm::vec3 travel) {
    return testing::phase_model(params.phase_type, glm::dot(travel, to_viewer), params.phase_anisotropy);
  };
  glm::vec3 light(0.0f);
  // Only the first directional light renders the shadow map.
  for (size_t i = 0; i < lights.directional.size(); ++i) {
    const GpuDirectionalLight& directional = lights.directional[i];
    const LightViewProj& matrices = lights.view_projections[directional.view_projection];
    const glm::vec4 clip = matrices.proj * matrices.view * glm::vec4(p, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    const glm::vec2 uv = glm::vec2(ndc) * 0.5f + 0.5f;
    float visibility = 1.0f;
    if (i == 0 && uv.x >= 0.0f && uv.y >= 0.0f && uv.x < 1.0f && uv.y < 1.0f && ndc.z <= 1.0f) {
      const glm::ivec2 texel = glm::min(glm::ivec2(uv * float(kShadowSize)), glm::ivec2(kShadowSize - 1));
      // The map's halves lie in front of and behind every froxel.
      visibility = ndc.z > shadow_depth(texel) ? 0.0f : 1.0f;
    }
    light += directional.color * directional.intensity * phase(-glm::normalize(directional.direction)) * visibility;
  }
  for (const GpuPointLight& point : lights.points) {
    const glm::vec3 offset = p - point.position;
    const float distance = glm::length(offset);
    light +=
        point.color * point.intensity * testing::punctual_attenuation(distance, point.range) * phase(offset / distance);
  }
  for (const GpuSpotLight& spot : lights.spots) {
    const glm::vec3 offset = p - spot.position;
    const float distance = glm::length(offset);
    const glm::vec3 travel = offset / distance;
    const float cone = testing::punctual_cone(glm::dot(travel, glm::normalize(spot.direction)), spot.inner_cone_cos,
                                              spot.outer_cone_cos);
    light += spot.color * spot.intensity * testing::punctual_attenuation(distance, spot.range) * cone * phase(travel);
  }
  return scattering * light;
}

// What a directional light alone scatters from froxel `cell` with nothing in its way.
glm::vec3 unshadowed_scattering(glm::ivec3 cell, const GpuDirectionalLight& light,
                                const VolumetricLightingParams& params) {
  const glm::vec3 to_viewer = glm::normalize(kEye - froxel_centre(cell));
  const float phase = testing::phase_model(params.phase_type, glm::dot(-glm::normalize(light.direction), to_viewer),
                                           params.phase_anisotropy);
  return albedo(kMedium) * light.color * light.intensity * phase;
}

Lights directional_light(const PerFrameData& camera) {
  Lights lights;
  GpuDirectionalLight sun;
  sun.color = {1.0f, 0.9f, 0.8f};
  sun.intensity = 3.0f;
  sun.direction = glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f));
  sun.view_projection = 0;
  lights.directional.push_back(sun);
  const glm::mat4 view = application::compute_directional_light_view(sun.direction, camera.inv_viewProj);
  lights.view_projections.push_back(
      {view, application::compute_directional_light_projection(view, camera.inv_viewProj, 1.0f, 8192.0f, 10.0f)});
  return lights;
}

// The first light as above, and a second one from the other side with a view
// and projection of its own that the shadow map was not rendered for.
Lights two_directional_lights(const PerFrameData& camera) {
  Lights lights = directional_light(camera);
  GpuDirectionalLight second;
  second.color = {0.2f, 0.4f, 1.0f};
  second.intensity = 2.0f;
  second.direction = glm::normalize(glm::vec3(-0.5f, 0.8f, -0.3f));
  second.view_projection = 1;
  lights.directional.push_back(second);
  const glm::mat4 view = application::compute_directional_light_view(second.direction, camera.inv_viewProj);
  lights.view_projections.push_back(
      {view, application::compute_directional_light_projection(view, camera.inv_viewProj, 1.0f, 8192.0f, 10.0f)});
  return lights;
}

Lights point_and_spot_lights() {
  Lights lights;
  GpuPointLight point;
  point.color = {0.5f, 1.0f, 0.25f};
  point.intensity = 20.0f;
  point.position = {1.0f, 2.0f, 3.0f};
  point.range = 12.0f;
  lights.points.push_back(point);
  GpuSpotLight spot;
  spot.color = {1.0f, 0.5f, 0.5f};
  spot.intensity = 40.0f;
  spot.position = {-2.0f, 4.0f, 2.0f};
  spot.range = 20.0f;
  spot.direction = glm::normalize(glm::vec3(0.2f, -1.0f, -0.5f));
  spot.inner_cone_cos = std::cos(0.3f);
  spot.outer_cone_cos = std::cos(0.6f);
  lights.spots.push_back(spot);
  return lights;
}

class VolumetricScatteringPassTest : public testing::PassFixture {
 protected:
  // Counts follow the records unless given; the point and spot buffers hold `capacity` records.
  void build(const Lights& lights, const VolumetricLightingParams& params, uint32_t frame,
             std::optional<uint32_t> point_count_override = std::nullopt,
             std::optional<uint32_t> spot_count_override = std::nullopt, size_t capacity = 4) {
    const auto camera_buffer = add_buffer("Camera Uniform Buffer", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(camera_),
                                          &camera_, sizeof(camera_));
    constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    // Capacities as the light system sizes them for two directional and four point lights.
    const auto view_projections = add_buffer("View Proj Light Storage Buffer", kStorage, lights.view_projections, 26);
    const auto directional = add_buffer("Directional Light Storage Buffer", kStorage, lights.directional, 2);
    const auto points = add_buffer("Point Light Storage Buffer", kStorage, lights.points, capacity);
    const auto spots = add_buffer("Spot Light Storage Buffer", kStorage, lights.spots, capacity);
    const auto blue_noise = add_input_image("Blue Noise Texture", VK_FORMAT_R8G8B8A8_UNORM, {4, 4, 1});
    const auto froxels = add_input_image("Froxel Data 0", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
    const auto shadow_map = add_input_image("Shadow Map", VK_FORMAT_D32_SFLOAT, {shadow_.size, shadow_.size, 1},
                                            foundation::TextureType::Depth);
    const auto average = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
    testing::write_image(gpu_, *allocator_, *average, testing::half_texels({average_luminance_}));
    scattering_ = add_image("Light Scattering Texture", VK_FORMAT_R16G16B16A16_SFLOAT, kGrid);
    testing::write_image(gpu_, *allocator_, *blue_noise, std::vector<unsigned char>(4 * 4 * 4, 128));
    std::vector<float> medium;
    for (uint32_t z = 0; z < kGrid.depth; ++z) {
      for (uint32_t y = 0; y < kGrid.height; ++y) {
        for (uint32_t x = 0; x < kGrid.width; ++x) {
          const glm::vec4 cell = medium_(glm::ivec3(x, y, z));
          medium.insert(medium.end(), {cell.r, cell.g, cell.b, cell.a});
        }
      }
    }
    testing::write_image(gpu_, *allocator_, *froxels, testing::half_texels(medium));
    std::vector<float> depths(size_t{shadow_.size} * shadow_.size);
    for (uint32_t y = 0; y < shadow_.size; ++y) {
      for (uint32_t x = 0; x < shadow_.size; ++x) {
        depths[y * shadow_.size + x] = shadow_.depth(glm::ivec2(x, y));
      }
    }
    std::vector<unsigned char> depth_bytes(depths.size() * 4);
    std::memcpy(depth_bytes.data(), depths.data(), depth_bytes.size());
    testing::write_image(gpu_, *allocator_, *shadow_map, depth_bytes);
    const uint32_t point_count = point_count_override.value_or(static_cast<uint32_t>(lights.points.size()));
    const uint32_t spot_count = spot_count_override.value_or(static_cast<uint32_t>(lights.spots.size()));
    graph_->add_pass<graphics::VolumetricLightingScatteringPass>(
        camera_buffer, view_projections, directional, points, spots, blue_noise, froxels, shadow_map, scattering_,
        average, nearest_->sampler_, [params] { return params; }, [frame] { return frame; }, [this] { return camera_; },
        [point_count] { return point_count; }, [spot_count] { return spot_count; }, &gpu_);
  }

  // Whether froxel `cell` holds the reference's light for its medium, within
  // twice a half float's rounding.
  bool matches_reference(const testing::Volume& scattering, glm::ivec3 cell, const Lights& lights,
                         const VolumetricLightingParams& params) const {
    const glm::vec3 expected = reference_scattering(cell, lights, params, albedo(medium_(cell))) * exposure();
    const glm::vec4 actual = scattering.at(cell);
    bool same = true;
    for (int c = 0; c < 3; ++c) {
      same = same && std::abs(actual[c] - expected[c]) <= 2.0f * testing::half_tolerance(expected[c]);
    }
    return same;
  }

  // Compares every froxel; returns how many are lit and how many dark.
  std::pair<int, int> expect_matches_reference(const Lights& lights, const VolumetricLightingParams& params) {
    const testing::Volume scattering{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)};
    int mismatches = 0, lit = 0, dark = 0;
    for (int z = 0; z < int(kGrid.depth); ++z) {
      for (int y = 0; y < int(kGrid.height); ++y) {
        for (int x = 0; x < int(kGrid.width); ++x) {
          const glm::vec3 expected =
              reference_scattering({x, y, z}, lights, params, albedo(medium_(glm::ivec3(x, y, z))));
          EXPECT_EQ(scattering.at({x, y, z}).a, medium_(glm::ivec3(x, y, z)).a);
          // A froxel right on the shadow's edge may fall on either side of it.
          if (!matches_reference(scattering, {x, y, z}, lights, params)) ++mismatches;
          if (expected.r > 0.0f) ++lit;
          if (expected.r == 0.0f) ++dark;
        }
      }
    }
    EXPECT_LE(mismatches, int(kGrid.width * kGrid.height * kGrid.depth) / 100) << mismatches;
    return {lit, dark};
  }

  // The pre-exposure the pass stores its light in.
  float exposure() const { return foundation::pre_exposure(average_luminance_); }

  PerFrameData camera_ = testing::make_camera(kEye, kTarget, 1.0f, 1.0f, 0.5f, 50.0f);
  // The metered average; by default one whose pre-exposure is 1.
  float average_luminance_ = 1.0f / foundation::kPreExposureHeadroom;
  std::function<glm::vec4(glm::ivec3)> medium_ = [](glm::ivec3) { return kMedium; };
  ShadowMap shadow_ = kHalfShadowed;  // the first light's shadow map
  std::shared_ptr<foundation::ImageInstance> scattering_;
};

struct PhaseCase {
  const char* name;
  int phase_type;
  float parameter;

  friend void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }
};

class ScatteringPhase : public VolumetricScatteringPassTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(ScatteringPhase, ADirectionalLightLightsWhatTheShadowMapDoesNotHide) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  params.phase_type = GetParam().phase_type;
  params.phase_anisotropy = GetParam().parameter;
  const Lights lights = directional_light(camera_);
  build(lights, params, 3);
  run_frame();
  const auto [lit, dark] = expect_matches_reference(lights, params);
  // The shadow map's two halves split the grid.
  EXPECT_GT(lit, 200);
  EXPECT_GT(dark, 200);
}

INSTANTIATE_TEST_SUITE_P(VolumetricScatteringPassTest, ScatteringPhase,
                         ::testing::Values(PhaseCase{"HenyeyGreenstein", 0, 0.6f},
                                           PhaseCase{"CornetteShanks", 1, -0.4f}, PhaseCase{"Schlick", 2, 0.3f},
                                           PhaseCase{"HenyeyGreensteinDraine", 3, 12.0f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Every froxel's light (rgb) is `expected`, within twice a half float's rounding.
void expect_every_froxel(const testing::Volume& scattering, const glm::vec3& expected) {
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < int(kGrid.height); ++y) {
      for (int x = 0; x < int(kGrid.width); ++x) {
        const glm::vec4 actual = scattering.at({x, y, z});
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(actual[c], expected[c], 2.0f * testing::half_tolerance(expected[c])) << x << " " << y << " " << z;
        }
      }
    }
  }
}

// An isotropic medium under an unshadowed directional light: every froxel
// scatters its coefficient times the irradiance over 4 pi towards the eye,
// wherever it is and whichever way it is seen.
TEST_F(VolumetricScatteringPassTest, AnIsotropicMediumScattersTheIrradianceOverFourPiEverywhere) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  params.phase_type = 0;
  params.phase_anisotropy = 0.0f;
  shadow_ = kOpenSky;
  const Lights lights = directional_light(camera_);
  build(lights, params, 3);
  run_frame();
  const GpuDirectionalLight& sun = lights.directional[0];
  const glm::vec3 expected = albedo(kMedium) * sun.color * sun.intensity / (4.0f * 3.14159265f);
  expect_every_froxel(testing::Volume{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)}, expected);
}

// Under an orthographic camera the rays are parallel: the light that reaches
// the image from any froxel travels back along the view axis, so a strongly
// forward-scattering medium under an open-sky directional light sends the same
// light from every froxel, off the axis and near the camera alike.
TEST_F(VolumetricScatteringPassTest, AnOrthographicCameraSeesTheSamePhaseFromEveryFroxel) {
  foundation::OrthographicProjection projection;
  projection.left = -6.0f;
  projection.right = 6.0f;
  projection.bottom = -6.0f;
  projection.top = 6.0f;
  projection.near = 0.5f;
  projection.far = 50.0f;
  camera_.proj = application::projection_matrix(projection, 1.0f);
  camera_.inv_viewProj = glm::inverse(camera_.proj * camera_.view);
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  params.phase_type = 0;
  params.phase_anisotropy = 0.6f;
  shadow_ = kOpenSky;
  const Lights lights = directional_light(camera_);
  build(lights, params, 3);
  run_frame();
  const GpuDirectionalLight& sun = lights.directional[0];
  const glm::vec3 towards_camera = glm::normalize(kEye - kTarget);
  const float phase = testing::phase_model(0, glm::dot(-glm::normalize(sun.direction), towards_camera), 0.6f);
  const glm::vec3 expected = albedo(kMedium) * sun.color * sun.intensity * phase;
  expect_every_froxel(testing::Volume{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)}, expected);
  expect_no_validation_messages();
}

// The shadow map belongs to the first light: a second directional light
// reaches every froxel with its whole share, the first one's shadow included.
TEST_F(VolumetricScatteringPassTest, ASecondDirectionalLightIsNotShadowedByTheFirstLightsMap) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  const Lights lights = two_directional_lights(camera_);
  build(lights, params, 3);
  run_frame();
  const auto [lit, dark] = expect_matches_reference(lights, params);
  EXPECT_EQ(dark, 0);
  // Every froxel holds at least the second light's share without any shadow,
  // those hidden from the first light included.
  const testing::Volume scattering{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)};
  Lights first_only = lights;
  first_only.directional.pop_back();
  int hidden_from_first = 0;
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < int(kGrid.height); ++y) {
      for (int x = 0; x < int(kGrid.width); ++x) {
        if (reference_scattering({x, y, z}, first_only, params).r == 0.0f) ++hidden_from_first;
        const glm::vec4 actual = scattering.at({x, y, z});
        const glm::vec3 share = unshadowed_scattering({x, y, z}, lights.directional[1], params);
        for (int c = 0; c < 3; ++c) {
          ASSERT_GE(actual[c], share[c] - 2.0f * testing::half_tolerance(share[c])) << x << " " << y << " " << z;
        }
      }
    }
  }
  EXPECT_GT(hidden_from_first, 200);
  expect_no_validation_messages();
}

// A roof over part of the fog under a sun straight overhead, its shadow map
// made from the roof's plane, with the two kilometres of depth range that the
// light fit gives the editor's camera: a slack of a thousandth of the range
// would be two metres. The fog under the roof is in its shadow up to a
// fraction of a texel below its underside, as the lighting pass shadows a
// surface there; the fog above it and beside it is lit.
TEST_F(VolumetricScatteringPassTest, FogJustUnderARoofIsInItsShadow) {
  constexpr float kRoofHeight = 3.0f;
  constexpr glm::vec2 kRoofMin{-3.0f, -12.0f}, kRoofMax{3.0f, 6.0f};  // x and z
  constexpr uint32_t kMapSize = 512;                                  // texels of 12 cm
  Lights lights;
  GpuDirectionalLight sun;
  sun.color = {1.0f, 0.9f, 0.8f};
  sun.intensity = 3.0f;
  sun.direction = {0.0f, 1.0f, 0.0f};
  sun.view_projection = 0;
  lights.directional.push_back(sun);
  const glm::mat4 light_view = glm::lookAtRH(glm::vec3(0.0f, 1000.0f, 0.0f), glm::vec3(0.0f), {0.0f, 0.0f, -1.0f});
  const glm::mat4 light_proj = glm::orthoRH_ZO(-30.0f, 30.0f, -30.0f, 30.0f, 0.0f, 2000.0f);
  lights.view_projections.push_back({light_view, light_proj});
  const glm::mat4 light_clip = light_proj * light_view;
  const glm::mat4 clip_to_world = glm::inverse(light_clip);
  const auto under_roof = [&](glm::vec2 xz, float margin) {
    return glm::all(glm::greaterThan(xz, kRoofMin + margin)) && glm::all(glm::lessThan(xz, kRoofMax - margin));
  };
  // Each texel holds the roof's depth where the light's ray through its centre meets the roof.
  shadow_.size = kMapSize;
  shadow_.depth = [&](glm::ivec2 texel) {
    const glm::vec2 ndc = (glm::vec2(texel) + 0.5f) / float(kMapSize) * 2.0f - 1.0f;
    const glm::vec4 top = clip_to_world * glm::vec4(ndc, 0.0f, 1.0f);
    const glm::vec3 on_roof(top.x / top.w, kRoofHeight, top.z / top.w);
    if (!under_roof({on_roof.x, on_roof.z}, 0.0f)) return 1.0f;
    return (light_clip * glm::vec4(on_roof, 1.0f)).z;
  };
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  build(lights, params, 3);
  run_frame();

  const testing::Volume scattering{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)};
  int lit = 0, just_under = 0;
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < int(kGrid.height); ++y) {
      for (int x = 0; x < int(kGrid.width); ++x) {
        const glm::vec3 p = froxel_centre({x, y, z});
        const glm::vec2 xz(p.x, p.z);
        // Within two texels of the roof's edge, or 15 cm of its plane, a froxel may fall either way.
        const bool near_edge = under_roof(xz, -0.25f) && !under_roof(xz, 0.25f);
        if (near_edge || std::abs(p.y - kRoofHeight) < 0.15f) continue;
        const bool shadowed = under_roof(xz, 0.0f) && p.y < kRoofHeight;
        const glm::vec3 expected = shadowed ? glm::vec3(0.0f) : unshadowed_scattering({x, y, z}, sun, params);
        const glm::vec4 actual = scattering.at({x, y, z});
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(actual[c], expected[c], 2.0f * testing::half_tolerance(expected[c]))
              << x << " " << y << " " << z << ": " << kRoofHeight - p.y << " under the roof";
        }
        if (!shadowed) ++lit;
        if (shadowed && p.y > kRoofHeight - 1.5f) ++just_under;
      }
    }
  }
  EXPECT_GT(lit, 500);
  EXPECT_GT(just_under, 20);
  expect_no_validation_messages();
}

TEST_F(VolumetricScatteringPassTest, PointAndSpotLightsFallOffWithDistanceAndCone) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  const Lights lights = point_and_spot_lights();
  build(lights, params, 0);
  testing::DispatchRecorder recorder;
  run_frame();
  const auto [lit, dark] = expect_matches_reference(lights, params);
  EXPECT_GT(lit, 100);
  EXPECT_GT(dark, 100);  // beyond both ranges
  ASSERT_EQ(recorder.pushes().size(), 1u);
  EXPECT_EQ(testing::field_at<uint32_t>(recorder.pushes()[0], 124), 1u);
  EXPECT_EQ(testing::field_at<uint32_t>(recorder.pushes()[0], 128), 1u);
}

// Range 0 is no range, in the fog as on surfaces: the light falls off with the
// inverse square alone and reaches the far froxels too.
TEST_F(VolumetricScatteringPassTest, APointLightWithoutRangeLightsTheWholeFog) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  Lights lights;
  lights.points.push_back(GpuPointLight{{1.0f, 1.0f, 1.0f}, 30.0f, {0.0f, 2.0f, 4.0f}, 0.0f});
  build(lights, params, 0);
  run_frame();
  const auto [lit, dark] = expect_matches_reference(lights, params);
  EXPECT_EQ(dark, 0);
  EXPECT_EQ(lit, int(kGrid.width * kGrid.height * kGrid.depth));
  expect_no_validation_messages();
}

// Records past the pushed counts, stale and full of garbage, add nothing, and
// counts beyond the buffers (300 of each against room for 256) stop at their ends.
TEST_F(VolumetricScatteringPassTest, StaleRecordsAndCountsPastTheBuffersAddNothing) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Lights live = point_and_spot_lights();
  Lights stored = live;
  stored.points.push_back(GpuPointLight{{nan, 1.0f, 1.0f}, 1e30f, {0.0f, 2.0f, 5.0f}, 0.0f});
  GpuSpotLight stale_spot = live.spots[0];
  stale_spot.color = {nan, nan, nan};
  stale_spot.intensity = 1e30f;
  stored.spots.push_back(stale_spot);
  build(stored, params, 0, 1u, 1u);
  run_frame();
  for (const float value : read_floats(*scattering_)) ASSERT_TRUE(std::isfinite(value));
  expect_matches_reference(live, params);

  // Counts of 0 over buffers whose first records are stale.
  graph_->cleanup();
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  Lights stale_only;
  stale_only.points.push_back(stored.points.back());
  stale_only.spots.push_back(stale_spot);
  build(stale_only, params, 0, 0u, 0u);
  run_frame();
  for (const float value : read_floats(*scattering_)) ASSERT_TRUE(std::isfinite(value));
  expect_matches_reference(Lights{}, params);

  // A full buffer of 256 dim lamps, with counts of 300.
  graph_->cleanup();
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  Lights many;
  for (uint32_t i = 0; i < 256; ++i) {
    const float angle = float(i) * 0.41f;
    const glm::vec3 position(4.0f * std::cos(angle), 2.0f + std::sin(angle), -2.0f * std::sin(angle * 0.5f));
    many.points.push_back(GpuPointLight{{1.0f, 0.8f, 0.6f}, 0.05f, position, 15.0f});
    GpuSpotLight spot = live.spots[0];
    spot.position = position;
    spot.intensity = 0.1f;
    many.spots.push_back(spot);
  }
  build(many, params, 0, 300u, 300u, 256);
  testing::DispatchRecorder recorder;
  run_frame();
  ASSERT_EQ(recorder.pushes().size(), 1u);
  EXPECT_EQ(testing::field_at<uint32_t>(recorder.pushes()[0], 124), 300u);
  for (const float value : read_floats(*scattering_)) ASSERT_TRUE(std::isfinite(value));
  const auto [lit, dark] = expect_matches_reference(many, params);
  EXPECT_GT(lit, 1000);
  expect_no_validation_messages();
}

// A cell whose medium scatters nothing (clear air with some extinction left,
// as thin fog stores it) sends no light whatever reaches it and keeps its
// extinction, while the cells that scatter are lit by every light and the
// shadow as anywhere else: in full columns, alone or in threes in a column of
// clear cells, and beside whole blocks of clear air.
TEST_F(VolumetricScatteringPassTest, CellsThatScatterNothingSendNoLightAndTheOthersAreLitAsEverywhere) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  Lights lights = directional_light(camera_);
  const Lights punctual = point_and_spot_lights();
  lights.points = punctual.points;
  lights.spots = punctual.spots;
  const auto lone = [](glm::ivec3 cell) {
    return cell.y < 8 && ((cell.x % 4 == 1 && cell.z % 5 == 3) || (cell.x % 4 == 2 && cell.z == 15));
  };
  medium_ = [lone](glm::ivec3 cell) {
    const glm::vec4 clear{0.0f, 0.0f, 0.0f, as_half(0.7f)};
    if (cell.y >= 8) return cell.z < 8 ? clear : kMedium;
    return cell.x % 4 == 0 || lone(cell) ? kMedium : clear;
  };
  build(lights, params, 3);
  run_frame();
  const auto [lit, dark] = expect_matches_reference(lights, params);
  EXPECT_GT(lit, 500);
  const testing::Volume scattering{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)};
  int lone_cells = 0, lone_lit = 0, lone_mismatches = 0;
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < int(kGrid.height); ++y) {
      for (int x = 0; x < int(kGrid.width); ++x) {
        const glm::vec4 actual = scattering.at({x, y, z});
        if (medium_({x, y, z}).r == 0.0f) {
          ASSERT_EQ(glm::vec3(actual), glm::vec3(0.0f)) << x << " " << y << " " << z;
        }
        if (!lone({x, y, z})) continue;
        ++lone_cells;
        if (actual.r > 0.0f) ++lone_lit;
        if (!matches_reference(scattering, {x, y, z}, lights, params)) ++lone_mismatches;
      }
    }
  }
  EXPECT_EQ(lone_cells, 128);
  EXPECT_GT(lone_lit, 40);
  // Only a cell on the shadow's edge may differ.
  EXPECT_LE(lone_mismatches, 4);
  expect_no_validation_messages();
}

TEST_F(VolumetricScatteringPassTest, WithoutLightsTheBlockCarriesZeroCountsAndNothingIsLit) {
  VolumetricLightingParams params;
  params.phase_anisotropy = 0.25f;
  params.phase_type = 2;
  build(Lights{}, params, 9);
  testing::DispatchRecorder recorder;
  run_frame();
  ASSERT_EQ(recorder.dispatches().size(), 1u);
  EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{2, 2, 16}));
  ASSERT_EQ(recorder.pushes().size(), 1u);
  const auto& block = recorder.pushes()[0];
  ASSERT_EQ(block.size(), 144u);
  using testing::field_at;
  EXPECT_EQ(field_at<float>(block, 12), params.density_modifier);
  EXPECT_EQ(field_at<glm::uvec3>(block, 16), glm::uvec3(16, 16, 16));
  EXPECT_EQ(field_at<uint32_t>(block, 28), 9u);
  EXPECT_EQ(field_at<glm::mat4>(block, 48), camera_.inv_viewProj);
  EXPECT_EQ(field_at<float>(block, 112), params.scattering_factor);
  EXPECT_EQ(field_at<float>(block, 116), 0.25f);
  EXPECT_EQ(field_at<int32_t>(block, 120), 2);
  EXPECT_EQ(field_at<uint32_t>(block, 124), 0u);
  EXPECT_EQ(field_at<uint32_t>(block, 128), 0u);
  for (size_t offset : {132, 136, 140}) EXPECT_EQ(field_at<uint32_t>(block, offset), 0u);
  for (const float value : read_floats(*scattering_)) EXPECT_TRUE(value == 0.0f || value == kMedium.a);
}

// The light is stored pre-exposed for the metered average that this frame's
// average pass left, as the lit scene is: a daylight average, a dim one and
// the first frame's lack of one, under a sun of the default's 100 000 lux.
struct AverageCase {
  const char* name;
  float average;

  friend void PrintTo(const AverageCase& c, std::ostream* os) { *os << c.name; }
};

class ScatteringPreExposure : public VolumetricScatteringPassTest, public ::testing::WithParamInterface<AverageCase> {};

TEST_P(ScatteringPreExposure, TheLightIsStoredPreExposedForTheKeptAverage) {
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  Lights lights = directional_light(camera_);
  lights.directional[0].intensity = 100000.0f;
  average_luminance_ = GetParam().average;
  build(lights, params, 3);
  run_frame();
  const auto [lit, dark] = expect_matches_reference(lights, params);
  EXPECT_GT(lit, 200);
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(VolumetricScatteringPassTest, ScatteringPreExposure,
                         ::testing::Values(AverageCase{"Daylight", 5000.0f}, AverageCase{"Dim", 2.0f},
                                           AverageCase{"NoMeasurementYet", 0.0f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The densest fog the editor allows (density 100 times height and box fog of
// 100 each, all of it scattering) seen against the brightest sun its light
// panel allows, with the sharpest lobe of each phase function: in cd/m² the
// cells would hold some 10^13, but what they hold is the light per unit of
// extinction, pre-exposed, as the reference gives it. Only while the exposure
// trails a dim scene (a small average) may the sun's lobe pass a half float,
// and then the cell holds the largest one rather than infinity.
struct DensestCase {
  const char* name;
  int phase_type;
  float parameter;
  float average;

  friend void PrintTo(const DensestCase& c, std::ostream* os) { *os << c.name; }
};

class DensestFog : public VolumetricScatteringPassTest, public ::testing::WithParamInterface<DensestCase> {};

TEST_P(DensestFog, LookingIntoTheSunEveryCellHoldsItsPreExposedSourceWithinHalfFloats) {
  constexpr float kHalfMax = 65504.0f;
  constexpr float kDensest = 100.0f * (100.0f + 100.0f);
  medium_ = [](glm::ivec3) { return glm::vec4(kDensest); };
  shadow_ = kOpenSky;
  VolumetricLightingParams params;
  params.noise_scale = 0.0f;
  params.scattering_factor = 1.0f;
  params.phase_type = GetParam().phase_type;
  params.phase_anisotropy = GetParam().parameter;
  // A sun in front of the camera, its light travelling towards the eye.
  Lights lights = directional_light(camera_);
  lights.directional[0].color = glm::vec3(1.0f);
  lights.directional[0].intensity = 150000.0f;
  lights.directional[0].direction = glm::normalize(glm::vec3(0.0f, 0.02f, -1.0f));
  const glm::mat4 view =
      application::compute_directional_light_view(lights.directional[0].direction, camera_.inv_viewProj);
  lights.view_projections[0] = {
      view, application::compute_directional_light_projection(view, camera_.inv_viewProj, 1.0f, 8192.0f, 10.0f)};
  average_luminance_ = GetParam().average;
  build(lights, params, 3);
  run_frame();

  const GpuDirectionalLight& sun = lights.directional[0];
  const testing::Volume scattering{{kGrid.width, kGrid.height, kGrid.depth}, read_floats(*scattering_)};
  float brightest = 0.0f;
  int clamped = 0;
  for (int z = 0; z < int(kGrid.depth); ++z) {
    for (int y = 0; y < int(kGrid.height); ++y) {
      for (int x = 0; x < int(kGrid.width); ++x) {
        const glm::vec4 actual = scattering.at({x, y, z});
        ASSERT_EQ(actual.a, kDensest);
        // Under open sky, of a medium that scatters all it takes out.
        const glm::vec3 to_viewer = glm::normalize(kEye - froxel_centre({x, y, z}));
        const float phase =
            testing::phase_model(params.phase_type, glm::dot(-sun.direction, to_viewer), params.phase_anisotropy);
        const glm::vec3 expected = sun.color * sun.intensity * phase * exposure();
        for (int c = 0; c < 3; ++c) {
          ASSERT_TRUE(std::isfinite(actual[c])) << x << " " << y << " " << z;
          brightest = std::max(brightest, expected[c]);
          if (expected[c] >= kHalfMax) {
            ASSERT_EQ(actual[c], kHalfMax) << x << " " << y << " " << z;
            ++clamped;
          } else {
            ASSERT_NEAR(actual[c], expected[c], 2.0f * testing::half_tolerance(expected[c]))
                << x << " " << y << " " << z;
          }
        }
      }
    }
  }
  // As in-scattered light per metre in cd/m², the brightest cell would pass a half float many times over.
  EXPECT_GT(kDensest * brightest / exposure(), 1000.0f * kHalfMax);
  if (GetParam().average >= 1000.0f || GetParam().average == 0.0f) {
    EXPECT_EQ(clamped, 0);
  }
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(VolumetricScatteringPassTest, DensestFog,
                         ::testing::Values(DensestCase{"LargestDropletsFirstFrame", 3, 50.0f, 0.0f},
                                           DensestCase{"LargestDropletsDaylight", 3, 50.0f, 5000.0f},
                                           DensestCase{"LargestDropletsDimAverage", 3, 50.0f, 2.0f},
                                           DensestCase{"HenyeyGreensteinFirstFrame", 0, 1.0f, 0.0f},
                                           DensestCase{"CornetteShanksFirstFrame", 1, 1.0f, 0.0f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace velmora
