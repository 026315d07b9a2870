#include "graphics/passes/skybox_pass.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

#include "application/scene/camera_projection.hpp"
#include "foundation/camera_depth.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/pre_exposure.hpp"
#include "passes/atmosphere_reference.hpp"
#include "support/compute_test_pass.hpp"
#include "support/cube_directions.hpp"
#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::SkyboxParams;
using foundation::TextureType;
using glm::vec3;

constexpr uint32_t kSize = 32;
constexpr uint32_t kFace = 8;
constexpr float kFovy = glm::radians(90.0f);

// The engine's perspective projection: depth 1 at the near plane, 0 at the
// far one, y flipped for Vulkan.
glm::mat4 projection(float fovy = kFovy) {
  return application::projection_matrix(foundation::PerspectiveProjection{fovy, 1.0f, 0.1f, 100.0f}, 1.0f);
}

// The world direction seen through the centre of pixel (x, y).
vec3 pixel_direction(const glm::mat4& view, uint32_t x, uint32_t y, float fovy = kFovy) {
  const float t = std::tan(fovy / 2.0f);
  const float ndc_x = (x + 0.5f) / kSize * 2.0f - 1.0f;
  const float ndc_y = (y + 0.5f) / kSize * 2.0f - 1.0f;
  const vec3 in_view(ndc_x * t, -ndc_y * t, -1.0f);
  return glm::normalize(glm::transpose(glm::mat3(view)) * in_view);
}

// Geometry (depth 0.5) covers the left half of the image; the right half is far.
bool far_pixel(uint32_t x) { return x >= kSize / 2; }

class SkyboxPassTest : public testing::PassFixture {
 protected:
  void SetUp() override {
    PassFixture::SetUp();
    camera_ = add_buffer("Camera Uniform Buffer", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(foundation::PerFrameData));
    lights_ = add_buffer("Directional Light Storage Buffer", VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                         2 * sizeof(foundation::GpuDirectionalLight));
    lit_ = add_input_image("Scene Lit", VK_FORMAT_R16G16B16A16_SFLOAT, {kSize, kSize, 1});
    environment_ = add_input_cube_map("Environment Map Texture", VK_FORMAT_R32G32B32A32_SFLOAT, kFace);
    average_ = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
    sky_ = add_image("Scene Skybox", sky_format_, {kSize, kSize, 1});
    depth_ = add_image("G Buffer Depth", VK_FORMAT_D32_SFLOAT, {kSize, kSize, 1}, TextureType::Depth);
    ::testing::internal::CaptureStdout();
    // Nearest cube sampling, so that every sky pixel names the one texel it read.
    pass_ = graph_->add_pass<graphics::SkyboxPass>(camera_, lights_, lit_, environment_, average_, sky_, depth_,
                                                   nearest_->sampler_, nearest_->sampler_, &gpu_,
                                                   [this] { return params_; },
                                                   [this] { return foundation::camera_depth_order(proj_); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compiling Render Pass: Skybox Pass\n");
    // Depth images cannot be copied out: a compute pass after the sky samples the depth into a buffer.
    depth_copy_ = add_buffer("Depth Copy", VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, size_t{kSize} * kSize * 16);
    graphics::PassBindings reader;
    reader
        .add_image_binding(0, 0, depth_, nearest_->sampler_, foundation::ResourceUsage::Read,
                           VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT)
        .add_buffer_binding(0, 1, depth_copy_, foundation::ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                            VK_SHADER_STAGE_COMPUTE_BIT);
    ::testing::internal::CaptureStdout();
    graph_->add_pass<testing::ComputeTestPass>(&gpu_, testing::ComputeTestPass::Setup{"Depth Reader",
                                                                                      "sample_image.comp.spv",
                                                                                      std::move(reader),
                                                                                      {},
                                                                                      std::array<uint32_t, 2>{0, 0},
                                                                                      std::nullopt});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(compile(), "Sorted Nodes:\nSkybox Pass\nDepth Reader\n");

    // Each cube texel holds (layer + 1, column, row).
    std::vector<float> texels;
    for (uint32_t layer = 0; layer < 6; ++layer) {
      for (uint32_t row = 0; row < kFace; ++row) {
        for (uint32_t column = 0; column < kFace; ++column) {
          texels.insert(texels.end(), {layer + 1.0f, float(column), float(row), 1.0f});
        }
      }
    }
    write_floats(*environment_, texels);
    // The average whose pre-exposure is 1: the sky image then holds cd/m².
    set_average(1.0f / foundation::kPreExposureHeadroom);
    write_depth(projection());
  }

  // Geometry at depth 0.5 on the left half; the right half at the far plane
  // of the camera `proj` (0 for a perspective, 1 for an orthographic camera).
  void write_depth(const glm::mat4& proj) {
    const float far = foundation::farthest_depth(foundation::camera_depth_order(proj));
    depth_values_.clear();
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) depth_values_.push_back(far_pixel(x) ? far : 0.5f);
    }
    write_floats(*depth_, depth_values_);
  }

  // The camera record, whose projection the pass's depth test follows too.
  void set_frame(const foundation::PerFrameData& frame) {
    proj_ = frame.proj;
    fill(*camera_, &frame, sizeof(frame));
  }

  void write_floats(foundation::ImageInstance& target, const std::vector<float>& values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    testing::write_image(gpu_, *allocator_, target, bytes);
  }

  void set_average(float average) {
    testing::write_image(gpu_, *allocator_, *average_, testing::half_texels({average}));
  }

  void set_view(const glm::mat4& view) {
    foundation::PerFrameData frame;
    frame.view = view;
    frame.inv_view = glm::inverse(view);
    frame.proj = projection(fovy_);
    set_frame(frame);
  }

  void set_sun(const foundation::GpuDirectionalLight& light) {
    foundation::GpuDirectionalLight records[2] = {light, {}};
    fill(*lights_, records, sizeof(records));
  }

  // Draws one frame; returns the sky image and checks the uncovered half and the depth.
  std::vector<float> draw() {
    run_frame();
    const auto result = read_floats(*sky_);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize / 2; ++x) {
        const float* texel = &result[(y * kSize + x) * 4];
        EXPECT_EQ(vec3(texel[0], texel[1], texel[2]), vec3(0.0f)) << x << ", " << y;
        EXPECT_EQ(texel[3], 0.0f) << x << ", " << y;
      }
    }
    const auto depth_bytes = read_buffer(*depth_copy_);
    std::vector<float> depth;
    for (size_t i = 0; i < depth_values_.size(); ++i) {
      float value = 0.0f;
      std::memcpy(&value, depth_bytes.data() + i * 16, sizeof(float));
      depth.push_back(value);
    }
    EXPECT_EQ(depth, depth_values_) << "the sky never writes depth";
    return result;
  }

  void expect_cube_texels_in_each_pixels_direction();

  std::shared_ptr<foundation::BufferInstance> camera_;
  std::shared_ptr<foundation::BufferInstance> lights_;
  std::shared_ptr<foundation::BufferInstance> depth_copy_;
  std::shared_ptr<foundation::ImageInstance> lit_;
  std::shared_ptr<foundation::ImageInstance> environment_;
  std::shared_ptr<foundation::ImageInstance> average_;
  std::shared_ptr<foundation::ImageInstance> sky_;
  std::shared_ptr<foundation::ImageInstance> depth_;
  std::shared_ptr<graphics::SkyboxPass> pass_;
  std::vector<float> depth_values_;
  glm::mat4 proj_ = projection();
  SkyboxParams params_;
  float fovy_ = kFovy;
  // The engine's half floats; a float target shows what the shader wrote before any store rounds it.
  VkFormat sky_format_ = VK_FORMAT_R16G16B16A16_SFLOAT;
};

class SkyboxPassFloatTargetTest : public SkyboxPassTest {
 protected:
  SkyboxPassFloatTargetTest() { sky_format_ = VK_FORMAT_R32G32B32A32_SFLOAT; }
};

struct ViewCase {
  const char* name;
  vec3 forward;
  vec3 up;
};

// Every sky pixel holds the fixture's cube texel (layer + 1, column, row) that
// its direction points at, for views that see several faces and their edges.
void SkyboxPassTest::expect_cube_texels_in_each_pixels_direction() {
  const ViewCase views[] = {{"towards -z", {0, 0, -1}, {0, 1, 0}},
                            {"towards +x", {1, 0, 0}, {0, 1, 0}},
                            {"up and towards -z", {0, 1, -1}, {0, 1, 0}},
                            {"down and towards +z", {0.2f, -1, 1}, {0, 1, 0}}};
  for (const ViewCase& view_case : views) {
    SCOPED_TRACE(view_case.name);
    const glm::mat4 view = glm::lookAt(vec3(3, 2, 1), vec3(3, 2, 1) + view_case.forward, view_case.up);
    set_view(view);
    const auto result = draw();
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = kSize / 2; x < kSize; ++x) {
        const float* texel = &result[(y * kSize + x) * 4];
        ASSERT_EQ(texel[3], 1.0f);
        const int layer = static_cast<int>(texel[0]) - 1;
        ASSERT_GE(layer, 0) << x << ", " << y;
        const float miss = testing::texel_distance(layer, kFace, static_cast<int>(texel[1]), static_cast<int>(texel[2]),
                                                   pixel_direction(view, x, y));
        ASSERT_LT(miss, 0.05f) << x << ", " << y << ": layer " << layer << " texel " << texel[1] << ", " << texel[2];
      }
    }
  }
}

TEST_F(SkyboxPassTest, EnvironmentMapModeShowsTheCubeTexelInEachPixelsDirection) {
  params_.sky_mode = 1;
  expect_cube_texels_in_each_pixels_direction();
  expect_no_validation_messages();
}

// An orthographic camera's rays are parallel: the whole sky lies along its
// forward axis, in the environment map and in the atmosphere alike. The view
// is twice as wide as it is deep, so directions fanned through the far plane
// would spread over more than a right angle and several cube faces.
TEST_F(SkyboxPassTest, AnOrthographicSkyShowsTheForwardDirectionsColourAcrossTheScreen) {
  const vec3 forward = glm::normalize(vec3(1.0f, 0.3f, -0.6f));
  const vec3 eye(3.0f, 2.0f, 1.0f);
  foundation::PerFrameData frame;
  frame.view = glm::lookAt(eye, eye + forward, vec3(0.0f, 1.0f, 0.0f));
  frame.inv_view = glm::inverse(frame.view);
  frame.proj = application::projection_matrix(
      foundation::OrthographicProjection{-20.0f, 20.0f, -20.0f, 20.0f, 0.1f, 10.0f}, 1.0f);
  set_frame(frame);
  write_depth(frame.proj);
  set_sun({{1.0f, 0.95f, 0.9f}, 3.0f, glm::normalize(vec3(0.4f, 0.5f, -1.0f)), 0});

  params_.sky_mode = 1;
  const auto environment = draw();
  params_.sky_mode = 0;
  const auto atmosphere = draw();
  const float* centre = &atmosphere[(kSize / 2 * kSize + kSize / 2) * 4];
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(centre[c]) && centre[c] > 0.0f) << "channel " << c;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = kSize / 2; x < kSize; ++x) {
      const float* texel = &environment[(y * kSize + x) * 4];
      const int layer = static_cast<int>(texel[0]) - 1;
      ASSERT_GE(layer, 0) << x << ", " << y;
      const float miss =
          testing::texel_distance(layer, kFace, static_cast<int>(texel[1]), static_cast<int>(texel[2]), forward);
      ASSERT_LT(miss, 0.05f) << x << ", " << y << ": layer " << layer << " texel " << texel[1] << ", " << texel[2];
      const float* air = &atmosphere[(y * kSize + x) * 4];
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(air[c], centre[c], 1e-3f * centre[c]) << x << ", " << y << " channel " << c;
    }
  }
  expect_no_validation_messages();
}

// Without a sun the atmosphere has nothing to scatter, while the image-based
// light still lights the scene from the environment map: the sky shows that map.
TEST_F(SkyboxPassTest, AtmosphereModeWithoutADirectionalLightShowsTheEnvironmentMap) {
  params_.sky_mode = 0;
  set_sun({});
  expect_cube_texels_in_each_pixels_direction();

  // A face per colour, one of them brighter than a half float holds, as a sun
  // disc in a photographed environment is: that one is clamped, not infinite.
  constexpr float kHalfMax = 65504.0f;
  const std::array<vec3, 6> faces = {vec3(1e9f, 2e8f, 1e8f),  vec3(0.0f, 2.0f, 0.0f), vec3(3000.0f, 5000.0f, 9000.0f),
                                     vec3(0.25f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 7.0f), vec3(40.0f, 30.0f, 20.0f)};
  std::vector<float> texels;
  for (const vec3& face : faces) {
    for (uint32_t i = 0; i < kFace * kFace; ++i) texels.insert(texels.end(), {face.r, face.g, face.b, 1.0f});
  }
  write_floats(*environment_, texels);
  int compared = 0;
  // Between them the two views see every face.
  for (const vec3 forward : {vec3(1, 1, -1), vec3(-1, -1, 1)}) {
    const glm::mat4 view = glm::lookAt(vec3(0), forward, vec3(0, 1, 0));
    set_view(view);
    const auto sky = draw();
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = kSize / 2; x < kSize; ++x) {
        // The face a direction points at is its largest component's, in Vulkan's
        // layer order +X, -X, +Y, -Y, +Z, -Z; pixels within a degree of an edge are left out.
        const vec3 d = pixel_direction(view, x, y);
        const vec3 a = glm::abs(d);
        const int axis = a.x > a.y && a.x > a.z ? 0 : (a.y > a.z ? 1 : 2);
        const float second = axis == 0 ? std::max(a.y, a.z) : (axis == 1 ? std::max(a.x, a.z) : std::max(a.x, a.y));
        if (a[axis] - second < 0.02f * a[axis]) continue;
        const vec3 expected = glm::min(faces[2 * axis + (d[axis] < 0.0f ? 1 : 0)], vec3(kHalfMax));
        const float* texel = &sky[(y * kSize + x) * 4];
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(texel[c], expected[c], 1e-3f * expected[c]) << x << ", " << y << " channel " << c;
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, int{kSize * kSize / 2});
  expect_no_validation_messages();
}

TEST_F(SkyboxPassTest, AtmosphereModeGivesAFiniteBlueSkyBrightestTowardsTheSun) {
  const glm::mat4 view = glm::lookAt(vec3(0), vec3(0, 1.2f, -1), vec3(0, 1, 0));
  set_view(view);
  const vec3 sun = glm::normalize(vec3(0.4f, 0.5f, -1.0f));
  set_sun({{1.0f, 0.95f, 0.9f}, 3.0f, sun, 0});

  // Every record pushes the current block: the environment map first, then the atmosphere.
  params_.sky_mode = 1;
  const auto environment = draw();
  params_.sky_mode = 0;
  const auto sky = draw();
  EXPECT_NE(sky, environment);

  float towards_sun = 0.0f;
  float away_from_sun = 1e30f;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = kSize / 2; x < kSize; ++x) {
      const float* texel = &sky[(y * kSize + x) * 4];
      ASSERT_EQ(texel[3], 1.0f);
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(std::isfinite(texel[c])) << x << ", " << y;
        ASSERT_GE(texel[c], 0.0f) << x << ", " << y;
      }
      const vec3 direction = pixel_direction(view, x, y);
      ASSERT_GT(direction.y, 0.0f);
      const float angle = std::acos(glm::dot(direction, sun));
      if (angle > glm::radians(25.0f) && direction.y > 0.3f) {
        // Rayleigh scattering makes the clear sky blue away from the sun and the horizon.
        EXPECT_GT(texel[2], texel[0]) << x << ", " << y;
      }
      const float brightness = texel[0] + texel[1] + texel[2];
      if (angle < glm::radians(10.0f)) towards_sun = std::max(towards_sun, brightness);
      if (angle > glm::radians(40.0f)) away_from_sun = std::min(away_from_sun, brightness);
    }
  }
  EXPECT_GT(away_from_sun, 0.0f);
  EXPECT_GT(towards_sun, 2.0f * away_from_sun);
  expect_no_validation_messages();
}

double luminance(glm::dvec3 rgb) { return 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b; }

// The atmosphere against a brute-force integration of the same air on the CPU,
// in luminance: suns from the horizon to the zenith, views towards the sun,
// across it and away from it, from below the horizon to the zenith. The views
// at the horizon are pitched so that one row of pixels looks along it.
TEST_F(SkyboxPassTest, AtmosphereMatchesAConvergedIntegrationOfTheSameAir) {
  params_.sky_mode = 0;
  const vec3 colour(1.0f, 0.95f, 0.9f);
  constexpr float kIntensity = 10.0f;
  const float horizon_pitch = std::atan(0.5f / (kSize / 2));
  const auto direction_at = [](float elevation, float azimuth) {
    return vec3(std::cos(elevation) * std::sin(azimuth), std::sin(elevation), -std::cos(elevation) * std::cos(azimuth));
  };
  int compared = 0;
  for (const float sun_degrees : {0.0f, 2.0f, 6.0f, 15.0f, 35.0f, 60.0f, 90.0f}) {
    const vec3 sun = direction_at(glm::radians(sun_degrees), 0.0f);
    set_sun({colour, kIntensity, sun, 0});
    for (const glm::vec2 aim :
         {glm::vec2(-horizon_pitch, 0.0f), glm::vec2(-horizon_pitch, glm::radians(90.0f)),
          glm::vec2(-horizon_pitch, glm::radians(180.0f)), glm::vec2(glm::radians(55.0f), glm::radians(135.0f))}) {
      const vec3 forward = direction_at(aim.x, aim.y);
      const glm::mat4 view = glm::lookAt(vec3(0), forward, vec3(0, 1, 0));
      set_view(view);
      const auto sky = draw();
      for (uint32_t y = 3; y < kSize; y += 4) {
        for (uint32_t x = kSize / 2; x < kSize; x += 4) {
          const float* texel = &sky[(y * kSize + x) * 4];
          const double actual = luminance({texel[0], texel[1], texel[2]});
          const double expected = luminance(testing::atmosphere_radiance(
              pixel_direction(view, x, y), sun, glm::dvec3(colour) * double{kIntensity}, params_));
          ASSERT_GT(expected, 0.0);
          const double error = std::abs(actual - expected) / expected;
          ++compared;
          EXPECT_LT(error, 0.02) << "sun at " << sun_degrees << " degrees, view " << glm::degrees(aim.x) << ", "
                                 << glm::degrees(aim.y) << ", pixel " << x << ", " << y << ": " << actual << " against "
                                 << expected;
        }
      }
    }
  }
  EXPECT_EQ(compared, 7 * 4 * 32);
  expect_no_validation_messages();
}

// At the engine's pixel pitch (here a tenth of a degree) neighbouring sky
// fragments integrate one ray together and each moves the result to the end
// of its own ray: a narrow camera looking along the horizon, where rays turn
// from the ground to space, down at the ground near it, where their lengths
// change fastest, and up into the sky, every other pixel against the same
// converged integration.
TEST_F(SkyboxPassTest, NeighbouringPixelsThatShareTheirIntegrationMatchTheConvergedAir) {
  params_.sky_mode = 0;
  fovy_ = glm::radians(3.0f);
  const vec3 colour(1.0f, 0.95f, 0.9f);
  constexpr float kIntensity = 10.0f;
  const auto direction_at = [](float elevation, float azimuth) {
    return vec3(std::cos(elevation) * std::sin(azimuth), std::sin(elevation), -std::cos(elevation) * std::cos(azimuth));
  };
  int compared = 0;
  for (const float sun_degrees : {0.0f, 2.0f, 8.0f, 20.0f, 60.0f}) {
    const vec3 sun = direction_at(glm::radians(sun_degrees), 0.0f);
    set_sun({colour, kIntensity, sun, 0});
    for (const glm::vec2 aim :
         {glm::vec2(0.0f, 0.0f), glm::vec2(0.0f, 180.0f), glm::vec2(2.5f, 180.0f), glm::vec2(-2.5f, 90.0f),
          glm::vec2(-20.0f, 45.0f), glm::vec2(30.0f, 0.0f), glm::vec2(60.0f, 180.0f)}) {
      const glm::mat4 view =
          glm::lookAt(vec3(0), direction_at(glm::radians(aim.x), glm::radians(aim.y)), vec3(0, 1, 0));
      set_view(view);
      const auto sky = draw();
      double worst = 0.0;
      for (uint32_t y = 0; y < kSize; y += 2) {
        for (uint32_t x = kSize / 2; x < kSize; x += 2) {
          const float* texel = &sky[(y * kSize + x) * 4];
          const double actual = luminance({texel[0], texel[1], texel[2]});
          const double expected = luminance(testing::atmosphere_radiance(
              pixel_direction(view, x, y, fovy_), sun, glm::dvec3(colour) * double{kIntensity}, params_));
          ASSERT_GT(expected, 0.0);
          worst = std::max(worst, std::abs(actual - expected) / expected);
          ++compared;
        }
      }
      EXPECT_LT(worst, 0.02) << "sun at " << sun_degrees << " degrees, view " << aim.x << ", " << aim.y;
    }
  }
  EXPECT_EQ(compared, 5 * 7 * 128);
  expect_no_validation_messages();
}

// Blue share of a sky colour.
float blueness(const float* texel) { return texel[2] / (texel[0] + texel[1] + texel[2]); }

// Looking through a longer stretch of air, the horizon loses its blue to
// out-scattering and gains the Mie haze's grey: the zenith is bluer.
TEST_F(SkyboxPassTest, AtmosphereIsBluerAtTheZenithThanAtTheHorizon) {
  params_.sky_mode = 0;
  set_sun({{1.0f, 1.0f, 1.0f}, 5.0f, glm::normalize(vec3(0.3f, 0.8f, 0.5f)), 0});
  // The view is turned until the pixel just right of and above its centre looks
  // along the direction asked for: no pixel centre lies on the view axis, and the
  // one nearest to it may look a pixel (three degrees) higher, where the horizon
  // has regained most of its blue.
  const auto colour_towards = [this](vec3 direction, vec3 up) {
    constexpr uint32_t kX = kSize / 2;
    constexpr uint32_t kY = kSize / 2 - 1;
    vec3 forward = direction;
    for (int i = 0; i < 8; ++i) {
      forward = glm::normalize(forward + direction - pixel_direction(glm::lookAt(vec3(0), forward, up), kX, kY));
    }
    const glm::mat4 view = glm::lookAt(vec3(0), forward, up);
    EXPECT_GT(glm::dot(pixel_direction(view, kX, kY), direction), 0.99999f);
    set_view(view);
    const auto sky = draw();
    const float* texel = &sky[(kY * kSize + kX) * 4];
    return std::array<float, 3>{texel[0], texel[1], texel[2]};
  };
  // The sky half of the image lies right of the view axis.
  const auto zenith = colour_towards(vec3(0.0f, 1.0f, -0.001f), vec3(1, 0, 0));
  const auto horizon = colour_towards(glm::normalize(vec3(-1.0f, 0.03f, 0.0f)), vec3(0, 1, 0));
  for (const auto& colour : {zenith, horizon}) {
    for (const float c : colour) ASSERT_TRUE(std::isfinite(c) && c > 0.0f);
  }
  EXPECT_GT(blueness(zenith.data()), blueness(horizon.data()) + 0.02f)
      << "zenith " << zenith[0] << ", " << zenith[1] << ", " << zenith[2] << "; horizon " << horizon[0] << ", "
      << horizon[1] << ", " << horizon[2];
  EXPECT_GT(zenith[2], zenith[0]);
  expect_no_validation_messages();
}

// An environment of one colour shows that colour in every direction.
TEST_F(SkyboxPassTest, EnvironmentModeReturnsAConstantEnvironmentUnchanged) {
  params_.sky_mode = 1;
  const glm::vec4 constant(0.3f, 0.6f, 1.7f, 1.0f);
  std::vector<float> texels;
  for (uint32_t i = 0; i < 6 * kFace * kFace; ++i)
    texels.insert(texels.end(), {constant.r, constant.g, constant.b, 1.0f});
  write_floats(*environment_, texels);
  for (const ViewCase& view_case :
       {ViewCase{"towards -z", {0, 0, -1}, {0, 1, 0}}, ViewCase{"across a cube edge", {1, 1, 1}, {0, 1, 0}},
        ViewCase{"down", {0.01f, -1, 0}, {0, 0, 1}}}) {
    SCOPED_TRACE(view_case.name);
    set_view(glm::lookAt(vec3(0), view_case.forward, view_case.up));
    const auto sky = draw();
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = kSize / 2; x < kSize; ++x) {
        const float* texel = &sky[(y * kSize + x) * 4];
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(texel[c], constant[c], 1e-3f * constant[c]) << x << ", " << y;
        ASSERT_EQ(texel[3], 1.0f);
      }
    }
  }
  expect_no_validation_messages();
}

// The sky is stored pre-exposed for the metered average: an environment
// brighter than a half float holds comes out scaled, not clipped, and with no
// measurement (the first frame's 0) or a broken one the sky is scaled as for
// a scene of the luminance unit, never by a value that would stick.
TEST_F(SkyboxPassTest, EnvironmentModeStoresTheSkyPreExposedForTheMeteredAverage) {
  static_assert(foundation::kPreExposureHeadroom == 64.0f);
  params_.sky_mode = 1;
  const vec3 radiance(1.2e5f, 3.0e4f, 900.0f);
  std::vector<float> texels;
  for (uint32_t i = 0; i < 6 * kFace * kFace; ++i)
    texels.insert(texels.end(), {radiance.r, radiance.g, radiance.b, 1.0f});
  write_floats(*environment_, texels);
  set_view(glm::lookAt(vec3(0), vec3(0, 0, -1), vec3(0, 1, 0)));
  const float infinity = std::numeric_limits<float>::infinity();
  const struct {
    float average;
    float scale;  // what the sky is stored at: 1 / (64 average), or 1 / (64 units) without a measurement
  } cases[] = {{5000.0f, 1.0f / 320000.0f},       {2.0f, 1.0f / 128.0f},        {0.0f, 1.0f / 640000.0f},
               {std::nanf(""), 1.0f / 640000.0f}, {infinity, 1.0f / 640000.0f}, {-3.0f, 1.0f / 640000.0f}};
  for (const auto& test : cases) {
    SCOPED_TRACE("average " + std::to_string(test.average));
    set_average(test.average);
    const auto sky = draw();
    // The half-float average of 5000 is 5000 exactly, 2 is 2.
    const vec3 expected = glm::min(radiance * test.scale, vec3(65504.0f));
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = kSize / 2; x < kSize; ++x) {
        const float* texel = &sky[(y * kSize + x) * 4];
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(texel[c], expected[c], 1e-3f * expected[c]) << x << ", " << y;
      }
    }
  }
  expect_no_validation_messages();
}

// A sun disc of an HDR environment is brighter than a half float holds (some
// 2e8 cd/m²), and a device need not clamp a half-float store: the shader
// writes the largest finite half instead, which no tone-mapping operator
// turns into black. The float target shows the shader's own value.
TEST_F(SkyboxPassFloatTargetTest, EnvironmentModeClampsWhatAHalfFloatCannotHold) {
  params_.sky_mode = 1;
  std::vector<float> texels;
  for (uint32_t i = 0; i < 6 * kFace * kFace; ++i) texels.insert(texels.end(), {2.0e8f, 7.0e4f, 1.0f, 1.0f});
  write_floats(*environment_, texels);
  set_view(glm::lookAt(vec3(0), vec3(0, 0, -1), vec3(0, 1, 0)));
  const auto sky = draw();
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = kSize / 2; x < kSize; ++x) {
      const float* texel = &sky[(y * kSize + x) * 4];
      ASSERT_EQ(texel[0], 65504.0f) << x << ", " << y;
      ASSERT_EQ(texel[1], 65504.0f) << x << ", " << y;
      ASSERT_NEAR(texel[2], 1.0f, 1e-3f) << x << ", " << y;
    }
  }
  expect_no_validation_messages();
}

struct SunCase {
  const char* name;
  foundation::GpuDirectionalLight light;
};

TEST_F(SkyboxPassTest, AtmosphereStaysFiniteWithoutADirectionalLightAndUnderTheEnginesBrightSun) {
  set_view(glm::lookAt(vec3(0), vec3(1, 0.1f, 0), vec3(0, 1, 0)));
  params_.sky_mode = 0;
  // The zero record a scene without directional lights leaves, and a low sun
  // in view a hundred times brighter than the engine's default light.
  for (const SunCase& sun_case :
       {SunCase{"no light", {}},
        SunCase{"bright sun", {{1.0f, 0.957f, 0.917f}, 1e7f, glm::normalize(vec3(1, 0.05f, 0)), 0}}}) {
    SCOPED_TRACE(sun_case.name);
    set_sun(sun_case.light);
    const auto sky = draw();
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = kSize / 2; x < kSize; ++x) {
        const float* texel = &sky[(y * kSize + x) * 4];
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(texel[c]) && texel[c] >= 0.0f) << x << ", " << y;
        ASSERT_EQ(texel[3], 1.0f);
      }
    }
  }
  expect_no_validation_messages();
}

TEST_F(SkyboxPassTest, DeclaresItsReadsAndItsTwoAttachmentsAsWrites) {
  const auto reads = pass_->get_resources(foundation::ResourceUsage::Read);
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[0].resource, lit_);
  EXPECT_EQ(reads[1].resource, environment_);
  EXPECT_EQ(reads[2].resource, average_);
  EXPECT_EQ(reads[2].set, 2u);
  EXPECT_EQ(reads[2].binding, 2u);
  EXPECT_EQ(reads[2].descriptor_type, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
  EXPECT_EQ(reads[3].resource, camera_);
  EXPECT_EQ(reads[4].resource, lights_);
  const auto writes = pass_->get_resources(foundation::ResourceUsage::Write);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].resource, sky_);
  EXPECT_EQ(writes[1].resource, depth_);
  EXPECT_EQ(pass_->get_descriptor_buffers().size(), 3u);
  EXPECT_EQ(pass_->pass_pipeline().depth_attachment_format(), VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(pass_->pass_pipeline().color_attachment_count(), 1u);
}

}  // namespace
}  // namespace velmora
