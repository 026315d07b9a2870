// The ambient occlusion pass on the device over depth and normals ray-cast
// from a known scene, held to the geometry: a flat floor is unoccluded, a
// point on the crease between a floor and a wall has half its hemisphere
// closed, and a point a radius or more from the wall none of it.
#include "graphics/passes/ssao_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "foundation/camera_depth.hpp"
#include "support/dispatch_recorder.hpp"
#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::PerFrameData;
using foundation::SsaoParams;

constexpr uint32_t kSize = 64;  // full resolution; the occlusion is 32 by 32

// An L of two half-planes: the floor y = 0 in front of z = wall_z and, when
// present, the wall z = wall_z above y = 0; all of it turned by `turn`.
struct Scene {
  std::optional<float> wall_z;
  glm::mat3 turn{1.0f};

  // Nearest hit along the ray, with its normal.
  std::optional<std::pair<glm::vec3, glm::vec3>> cast(glm::vec3 origin, glm::vec3 direction) const {
    if (turn != glm::mat3(1.0f)) {
      const glm::mat3 back = glm::transpose(turn);
      const auto hit = Scene{wall_z}.cast(back * origin, back * direction);
      if (!hit) return hit;
      return std::pair{turn * hit->first, turn * hit->second};
    }
    std::optional<std::pair<glm::vec3, glm::vec3>> best;
    float best_t = INFINITY;
    if (direction.y < 0.0f) {
      const float t = -origin.y / direction.y;
      const glm::vec3 hit = origin + t * direction;
      if (!wall_z || hit.z >= *wall_z - 1e-5f) best_t = t, best = {{hit, {0.0f, 1.0f, 0.0f}}};
    }
    if (wall_z && direction.z < 0.0f) {
      const float t = (*wall_z - origin.z) / direction.z;
      const glm::vec3 hit = origin + t * direction;
      if (hit.y >= -1e-5f && t < best_t) best = {{hit, {0.0f, 0.0f, 1.0f}}};
    }
    return best;
  }
};

struct GBuffer {
  std::vector<float> depth;
  std::vector<float> normals;  // rgba, as the half floats hold them
};

// What a pixel that nothing covered holds: the camera's far depth.
float empty_depth(const PerFrameData& camera) {
  return foundation::farthest_depth(foundation::camera_depth_order(camera.proj));
}

// Pixels that nothing covers hold the empty depth and `empty_normal` (the
// G-buffer's clear value 0 unless a test says otherwise).
GBuffer ray_cast(const Scene& scene, const PerFrameData& camera, glm::vec3 empty_normal = glm::vec3(0.0f)) {
  GBuffer gbuffer{std::vector<float>(kSize * kSize, empty_depth(camera)), std::vector<float>(kSize * kSize * 4, 0.0f)};
  for (size_t i = 0; i < gbuffer.depth.size(); ++i) {
    for (int c = 0; c < 3; ++c) gbuffer.normals[i * 4 + c] = empty_normal[c];
  }
  const glm::vec3 eye = camera.inv_view[3];
  const glm::mat4 view_proj = camera.proj * camera.view;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / float(kSize) * 2.0f - 1.0f;
      const glm::vec4 through = camera.inv_viewProj * glm::vec4(ndc, 0.5f, 1.0f);
      const auto hit = scene.cast(eye, glm::normalize(glm::vec3(through) / through.w - eye));
      if (!hit) continue;
      const glm::vec4 clip = view_proj * glm::vec4(hit->first, 1.0f);
      // Beyond the far plane nothing is drawn.
      if (clip.z < 0.0f || clip.z > clip.w) continue;
      const size_t i = y * kSize + x;
      gbuffer.depth[i] = clip.z / clip.w;
      for (int c = 0; c < 3; ++c) gbuffer.normals[i * 4 + c] = glm::unpackHalf1x16(glm::packHalf1x16(hit->second[c]));
      gbuffer.normals[i * 4 + 3] = 0.5f;
    }
  }
  return gbuffer;
}

// A 4 by 4 pattern of unit directions, bytes as the asset generator encodes them.
std::vector<unsigned char> rotation_pattern() {
  std::vector<unsigned char> rgba(16 * 4, 0);
  for (int i = 0; i < 16; ++i) {
    const float angle = float((i * 7) % 16) / 16.0f * 6.2831853f;
    rgba[i * 4 + 0] = static_cast<unsigned char>(std::lround((std::cos(angle) * 0.5f + 0.5f) * 255.0f));
    rgba[i * 4 + 1] = static_cast<unsigned char>(std::lround((std::sin(angle) * 0.5f + 0.5f) * 255.0f));
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

class SsaoPassTest : public testing::PassFixture {
 protected:
  // Builds the pass over a ray-cast G-buffer and returns the occlusion texels.
  std::vector<float> run(const Scene& scene, const PerFrameData& camera, const SsaoParams& params,
                         glm::vec3 empty_normal = glm::vec3(0.0f)) {
    gbuffer_ = ray_cast(scene, camera, empty_normal);
    const auto camera_buffer = add_buffer("Camera Uniform Buffer", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(camera),
                                          &camera, sizeof(camera));
    const auto depth =
        add_input_image("G Buffer Depth", VK_FORMAT_D32_SFLOAT, {kSize, kSize, 1}, foundation::TextureType::Depth);
    const auto normals = add_input_image("G Buffer 2", VK_FORMAT_R16G16B16A16_SFLOAT, {kSize, kSize, 1});
    const auto pattern = add_input_image("Rotation Pattern Texture", VK_FORMAT_R8G8B8A8_UNORM, {4, 4, 1});
    occlusion_ = add_image("Ambient Occlusion Texture", VK_FORMAT_R16_SFLOAT, {kSize / 2, kSize / 2, 1});
    std::vector<unsigned char> depth_bytes(gbuffer_.depth.size() * 4);
    std::memcpy(depth_bytes.data(), gbuffer_.depth.data(), depth_bytes.size());
    testing::write_image(gpu_, *allocator_, *depth, depth_bytes);
    testing::write_image(gpu_, *allocator_, *normals, testing::half_texels(gbuffer_.normals));
    testing::write_image(gpu_, *allocator_, *pattern, pattern_);
    graph_->add_pass<graphics::SsaoPass>(camera_buffer, depth, normals, pattern, occlusion_, nearest_->sampler_, &gpu_,
                                         [params] { return params; });
    run_frame();
    return read_floats(*occlusion_);
  }

  SsaoParams params_for_test() const {
    SsaoParams params;
    params.radius = 0.5f;
    params.bias = 0.02f;
    params.scale = 1.0f;
    return params;
  }

  GBuffer gbuffer_;
  std::vector<unsigned char> pattern_ = rotation_pattern();
  std::shared_ptr<foundation::ImageInstance> occlusion_;
};

TEST_F(SsaoPassTest, AFlatFloorIsUnoccluded) {
  const PerFrameData camera = testing::make_camera({0.0f, 3.0f, 2.0f}, {0.0f, 0.0f, -1.0f}, 1.0f, 1.0f, 0.1f, 100.0f);
  const SsaoParams params = params_for_test();
  const auto occlusion = run(Scene{}, camera, params);
  ASSERT_EQ(occlusion.size(), size_t{kSize * kSize / 4});
  for (const float value : occlusion) EXPECT_GT(value, 0.95f);
}

// The configured planes are the Editor Camera's (0.1 and 1000); a scene's own
// camera may have others. Under the engine's parameters a flat floor stays
// unoccluded whatever the planes, out to where the pixels step steeply in depth.
TEST_F(SsaoPassTest, AFlatFloorIsUnoccludedUnderCamerasWithOtherPlanes) {
  struct Planes {
    float znear, zfar;
  };
  for (const Planes planes :
       {Planes{0.1f, 1000.0f}, Planes{0.01f, 10000.0f}, Planes{0.05f, 50.0f}, Planes{1.0f, 200.0f}}) {
    for (const bool show : {false, true}) {
      SCOPED_TRACE("near " + std::to_string(planes.znear) + ", far " + std::to_string(planes.zfar) +
                   (show ? ", shown" : ""));
      graph_->cleanup();
      graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
      const PerFrameData camera =
          testing::make_camera({0.0f, 3.0f, 2.0f}, {0.0f, 0.0f, -4.0f}, 1.0f, 1.0f, planes.znear, planes.zfar);
      SsaoParams params;  // the engine's defaults
      params.show_ssao = show;
      const auto occlusion = run(Scene{}, camera, params);
      float lowest = 1.0f;
      for (const float value : occlusion) lowest = std::min(lowest, value);
      EXPECT_GT(lowest, 0.95f);
    }
  }
  expect_no_validation_messages();
}

TEST_F(SsaoPassTest, TheCreaseBetweenFloorAndWallIsDarker) {
  const Scene scene{-2.0f};
  const PerFrameData camera = testing::make_camera({0.0f, 1.2f, 0.5f}, {0.0f, 0.3f, -2.0f}, 1.0f, 1.0f, 0.1f, 100.0f);
  const SsaoParams params = params_for_test();
  const auto occlusion = run(scene, camera, params);

  // Texels by distance of their surface point from the crease line (y = 0, z = -2).
  float near_sum = 0.0f, far_sum = 0.0f;
  int near_count = 0, far_count = 0;
  for (uint32_t y = 0; y < kSize / 2; ++y) {
    for (uint32_t x = 0; x < kSize / 2; ++x) {
      const uint32_t px = x * 2, py = y * 2;
      const float depth = gbuffer_.depth[py * kSize + px];
      if (depth == empty_depth(camera)) continue;
      const glm::vec4 world =
          camera.inv_viewProj * glm::vec4((glm::vec2(px, py) + 0.5f) / float(kSize) * 2.0f - 1.0f, depth, 1.0f);
      const glm::vec3 p = glm::vec3(world) / world.w;
      const float to_crease = std::hypot(p.y, p.z + 2.0f);
      if (to_crease < 0.15f) near_sum += occlusion[y * (kSize / 2) + x], ++near_count;
      if (to_crease > 1.0f) far_sum += occlusion[y * (kSize / 2) + x], ++far_count;
    }
  }
  ASSERT_GT(near_count, 4);
  ASSERT_GT(far_count, 4);
  EXPECT_LT(near_sum / near_count, 0.8f);
  EXPECT_GT(far_sum / far_count, 0.95f);
}

// The wall's plane holds the floor's normal (and the floor's the wall's), so
// at the crease it closes half of the hemisphere, whatever the kernel's
// lengths, as long as its directions turn evenly about the normal; a floor
// point farther than the radius from the wall has all of it open.
TEST_F(SsaoPassTest, AtTheCreaseHalfTheHemisphereIsClosedAndARadiusAwayNone) {
  constexpr float kWallZ = -2.0f;
  const Scene scene{kWallZ};
  PerFrameData camera = testing::make_camera({0.0f, 1.2f, 0.5f}, {0.0f, 0.0f, kWallZ}, 1.0f, 1.0f, 0.1f, 100.0f);
  // Moved by half a pixel so that the crease, seen through the middle of the
  // image, runs through the centres of pixel row 32: occlusion row 16.
  glm::mat4 half_pixel(1.0f);
  half_pixel[3][1] = 1.0f / float(kSize);
  camera.proj = half_pixel * camera.proj;
  camera.inv_viewProj = glm::inverse(camera.proj * camera.view);
  SsaoParams params;
  params.radius = 0.6f;
  params.bias = 0.002f;
  params.scale = 1.0f;
  params.show_ssao = true;  // the occlusion at full strength, without the fade
  const auto ambient = run(scene, camera, params);

  std::vector<float> crease;
  std::map<float, std::vector<float>> rows;  // floor rows within a radius, by distance from the wall
  for (uint32_t y = 0; y < kSize / 2; ++y) {
    for (uint32_t x = 0; x < kSize / 2; ++x) {
      const uint32_t px = x * 2, py = y * 2;
      const float depth = gbuffer_.depth[py * kSize + px];
      ASSERT_NE(depth, empty_depth(camera)) << x << ", " << y;
      const glm::vec4 world =
          camera.inv_viewProj * glm::vec4((glm::vec2(px, py) + 0.5f) / float(kSize) * 2.0f - 1.0f, depth, 1.0f);
      const glm::vec3 p = glm::vec3(world) / world.w;
      const bool floor = gbuffer_.normals[(py * kSize + px) * 4 + 1] > 0.5f;
      const float occluded = 1.0f - ambient[y * (kSize / 2) + x];
      const float from_wall = p.z - kWallZ;
      // Probes of texels near the sides leave the image and count for nothing.
      const bool probes_on_screen = std::abs(p.x) < params.radius;
      if (y == kSize / 4 && probes_on_screen) {
        // On the crease the ray-cast may give the wall's normal or the
        // floor's: each plane holds the other's normal.
        ASSERT_NEAR(std::hypot(p.y, from_wall), 0.0f, 1e-3f) << x;
        // Sixteen directions split by a plane through their axis: 8 of them, give or take 2.
        EXPECT_NEAR(occluded, 0.5f, 2.0f / 16.0f + 0.01f) << x;
        crease.push_back(occluded);
      } else if (floor && from_wall > 1.02f * params.radius) {
        EXPECT_EQ(occluded, 0.0f) << x << ", " << y << " at " << from_wall;
      } else if (floor && from_wall > 0.01f && probes_on_screen) {
        rows[std::round(from_wall * 100.0f) / 100.0f].push_back(occluded);
      }
    }
  }
  const auto mean = [](const std::vector<float>& values) {
    float sum = 0.0f;
    for (float v : values) sum += v;
    return sum / float(values.size());
  };
  ASSERT_GE(crease.size(), 8u);
  EXPECT_NEAR(mean(crease), 0.5f, 0.06f);
  // Farther from the wall, less of the hemisphere reaches behind it.
  ASSERT_GE(rows.size(), 2u);
  float closer = mean(crease);
  for (const auto& [distance, row] : rows) {
    EXPECT_LE(mean(row), closer + 0.01f) << "at " << distance;
    closer = mean(row);
  }
  EXPECT_LT(mean(rows.begin()->second), 0.5f * mean(crease));
}

// The rotation pattern turns the kernel about the normal, a different turn for
// each texel of its 4 by 4 tile, so that neighbouring texels sample different
// directions and the sixteen turns together sample every direction evenly:
// whatever the surface's orientation. A point on the crease between a floor
// and a wall has the half of its hemisphere that lies behind the wall closed.
// Sixteen directions turned as a whole find 8 of themselves there, give or
// take 2, by how the turn lies against the wall; over sixteen evenly spread
// turns every direction lies behind the wall for 8 of them, so the crease
// seen through the tile's sixteen texels varies from texel to texel and
// averages to one half. The L of floor and wall is turned by `turn`, and the
// camera with it, so that it fills the image alike.
struct TurnCase {
  const char* name;
  glm::mat3 turn;  // columns: where x, y and z go
  // For quarter turns, the upright surface (by its normal) whose kernel frame
  // the turn takes onto the turned one's: each of its texels is occluded as
  // before.
  glm::vec3 texel_for_texel{0.0f};

  friend void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }
};

class SsaoTurns : public SsaoPassTest, public ::testing::WithParamInterface<TurnCase> {
 protected:
  static constexpr float kWallZ = -2.0f;
  static constexpr uint32_t kTileColumn = 12;  // texels 12 to 15: the middle of the image, probes all on it

  static SsaoParams crease_params() {
    SsaoParams params;
    params.radius = 0.6f;
    params.bias = 0.002f;
    params.scale = 1.0f;
    params.show_ssao = true;  // the occlusion at full strength, without the fade
    return params;
  }

  // The camera on the L turned by `turn`, its image moved so that the crease
  // runs along occlusion row 16 + row, a fiftieth of a pixel above the centres
  // of its pixels: they see the floor a few millimetres in front of the wall.
  static PerFrameData crease_camera(const glm::mat3& turn, uint32_t row) {
    PerFrameData camera = testing::make_camera({0.0f, 1.2f, 0.5f}, {0.0f, 0.0f, kWallZ}, 1.0f, 1.0f, 0.1f, 100.0f);
    glm::mat4 shift(1.0f);
    shift[3][1] = (1.0f + 4.0f * float(row) - 0.04f) / float(kSize);  // 2 / kSize of NDC is a pixel
    camera.proj = shift * camera.proj;
    camera.view = camera.view * glm::mat4(glm::transpose(turn));
    camera.inv_view = glm::inverse(camera.view);
    camera.inv_viewProj = glm::inverse(camera.proj * camera.view);
    camera.cull_view = camera.view;
    return camera;
  }

  std::vector<float> run_again(const Scene& scene, const PerFrameData& camera, const SsaoParams& params) {
    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    return run(scene, camera, params);
  }

  // The occluded fraction of the crease seen through each texel of one pattern
  // tile, by the texel's index in the pattern (row by row); the camera moves a
  // texel at a time so that the crease crosses each of the tile's rows.
  std::array<float, 16> crease_through_one_tile(const glm::mat3& turn) {
    std::array<float, 16> occluded;
    occluded.fill(NAN);
    const glm::vec3 floor_normal = turn * glm::vec3(0.0f, 1.0f, 0.0f);
    for (uint32_t row = 0; row < 4; ++row) {
      const PerFrameData camera = crease_camera(turn, row);
      const std::vector<float> ambient = run_again(Scene{kWallZ, turn}, camera, crease_params());
      const uint32_t y = kSize / 4 + row;
      for (uint32_t x = kTileColumn; x < kTileColumn + 4; ++x) {
        const size_t pixel = y * 2 * kSize + x * 2;
        const glm::vec4 world = camera.inv_viewProj *
                                glm::vec4((glm::vec2(x * 2, y * 2) + 0.5f) / float(kSize) * 2.0f - 1.0f,
                                          gbuffer_.depth[pixel], 1.0f);
        const glm::vec3 p = glm::transpose(turn) * (glm::vec3(world) / world.w);  // in the upright L's frame
        const glm::vec3 normal(gbuffer_.normals[pixel * 4], gbuffer_.normals[pixel * 4 + 1],
                               gbuffer_.normals[pixel * 4 + 2]);
        EXPECT_GT(glm::dot(normal, floor_normal), 0.999f) << x << ", " << y << ": the floor";
        EXPECT_NEAR(std::hypot(p.y, p.z - kWallZ), 0.0f, 0.01f) << x << ", " << y << ": on the crease";
        occluded[(y % 4) * 4 + x % 4] = 1.0f - ambient[y * (kSize / 2) + x];
      }
    }
    return occluded;
  }
};

TEST_P(SsaoTurns, TheCreaseSeenThroughThePatternsSixteenTurnsVariesAndAveragesToHalf) {
  const TurnCase& c = GetParam();
  const std::array<float, 16> occluded = crease_through_one_tile(c.turn);
  float sum = 0.0f;
  float lowest = 1.0f, highest = 0.0f;
  for (const float value : occluded) {
    sum += value;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  const float mean = sum / 16.0f;
  ::testing::Message shown;
  for (const float value : occluded) shown << value * 16.0f << " ";
  // Probes a pixel step or less behind the wall read the wall's depth at the
  // step's centre, not in front of them: a few of 256 are lost.
  EXPECT_NEAR(mean, 0.5f, 0.05f) << "sixteenths: " << shown;
  // A direction more behind the wall through one texel than through another;
  // one orientation for every texel would give all sixteen the same.
  EXPECT_GE(highest - lowest, 0.9f / 16.0f) << "sixteenths: " << shown;
  EXPECT_LE(highest - lowest, 4.1f / 16.0f) << "sixteenths: " << shown;
  expect_no_validation_messages();
}

// Turned a quarter, a wall facing z faces x and a floor faces x too, and their
// kernels' frames turn with them: each texel is occluded as before. A frame
// that took the pattern's direction projected onto the surface would leave a
// floor, or a wall facing x, two turns of sixteen, and band their occlusion.
class SsaoQuarterTurns : public SsaoTurns {};

TEST_P(SsaoQuarterTurns, ASurfaceTurnedToFaceAnotherAxisIsOccludedTexelForTexelAsBefore) {
  const TurnCase& c = GetParam();
  const std::vector<float> turned = run_again(Scene{kWallZ, c.turn}, crease_camera(c.turn, 0), crease_params());
  const std::vector<float> upright = run_again(Scene{kWallZ}, crease_camera(glm::mat3(1.0f), 0), crease_params());
  int compared = 0, occluded = 0;
  for (size_t i = 0; i < upright.size(); ++i) {
    const size_t pixel = (i / (kSize / 2)) * 2 * kSize + (i % (kSize / 2)) * 2;
    const float* normal = &gbuffer_.normals[pixel * 4];  // of the upright run
    if (glm::dot(glm::vec3(normal[0], normal[1], normal[2]), c.texel_for_texel) < 0.5f) continue;
    ++compared;
    occluded += upright[i] < 0.99f ? 1 : 0;
    EXPECT_NEAR(turned[i], upright[i], 1e-3f) << i % (kSize / 2) << ", " << i / (kSize / 2);
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(occluded, 20) << "the crease should be occluded";
  expect_no_validation_messages();
}

glm::mat3 about_vertical(float degrees) {
  return glm::mat3(glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f)));
}

// A quarter about y: x to -z, z to x. The wall comes to face +x.
const TurnCase kWallFacingX{"WallFacingX", glm::mat3(glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0)),
                            {0, 0, 1}};
// x to -z, y to x, z to -y: the floor comes to face +x.
const TurnCase kFloorFacingX{"FloorFacingX", glm::mat3(glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0, -1, 0)),
                             {0, 1, 0}};

INSTANTIATE_TEST_SUITE_P(SsaoPassTest, SsaoTurns,
                         ::testing::Values(TurnCase{"Upright", glm::mat3(1.0f)}, kWallFacingX, kFloorFacingX,
                                           TurnCase{"WallAt30DegreesAboutTheVertical", about_vertical(30.0f)},
                                           TurnCase{"WallAt60DegreesAboutTheVertical", about_vertical(60.0f)}),
                         [](const auto& test) { return std::string(test.param.name); });
INSTANTIATE_TEST_SUITE_P(SsaoPassTest, SsaoQuarterTurns, ::testing::Values(kWallFacingX, kFloorFacingX),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SsaoPassTest, BackgroundIsUnoccluded) {
  // Looking up at the sky: nothing was drawn.
  const PerFrameData camera = testing::make_camera({0.0f, 1.0f, 0.0f}, {0.0f, 5.0f, -1.0f}, 1.0f, 1.0f, 0.1f, 100.0f);
  for (const float value : run(Scene{}, camera, params_for_test())) EXPECT_EQ(value, 1.0f);

  // Towards the horizon over a floor that ends at the far plane, 5 m out, with
  // the normals target holding whatever it held (facing the eye) where nothing
  // was drawn: the sky stays unoccluded, though the floor in front of its
  // far-plane depth would hide it.
  const PerFrameData horizon = testing::make_camera({0.0f, 0.5f, 0.0f}, {0.0f, 0.6f, -5.0f}, 1.0f, 1.0f, 0.1f, 5.0f);
  graph_->cleanup();
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  SsaoParams shown = params_for_test();
  shown.radius = 1.0f;
  shown.show_ssao = true;
  const std::vector<float> occlusion = run(Scene{}, horizon, shown, glm::vec3(0.0f, 0.0f, 1.0f));
  int sky = 0;
  for (uint32_t y = 0; y < kSize / 2; ++y) {
    for (uint32_t x = 0; x < kSize / 2; ++x) {
      if (gbuffer_.depth[(y * 2) * kSize + x * 2] != empty_depth(horizon)) continue;
      ++sky;
      EXPECT_EQ(occlusion[y * (kSize / 2) + x], 1.0f) << x << ", " << y;
    }
  }
  EXPECT_GT(sky, 20);
  EXPECT_LT(sky, int(kSize * kSize / 4) - 20) << "the floor should be in view too";
  expect_no_validation_messages();
}

TEST_F(SsaoPassTest, HalfResolutionOutputGivesOneWorkgroupPerTile) {
  // A 1920 by 1080 configuration: 960 by 540 occlusion, 60 by 34 workgroups.
  const PerFrameData camera;
  const auto camera_buffer =
      add_buffer("Camera Uniform Buffer", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(camera), &camera, sizeof(camera));
  const auto depth = add_input_image("G Buffer Depth", VK_FORMAT_D32_SFLOAT, {8, 8, 1}, foundation::TextureType::Depth);
  const auto normals = add_input_image("G Buffer 2", VK_FORMAT_R16G16B16A16_SFLOAT, {8, 8, 1});
  const auto pattern = add_input_image("Rotation Pattern Texture", VK_FORMAT_R8G8B8A8_UNORM, {4, 4, 1});
  const auto occlusion = add_image("Ambient Occlusion Texture", VK_FORMAT_R16_SFLOAT, {960, 540, 1});
  testing::write_image(gpu_, *allocator_, *depth, std::vector<unsigned char>(8 * 8 * 4, 0));
  testing::write_image(gpu_, *allocator_, *normals, std::vector<unsigned char>(8 * 8 * 8, 0));
  testing::write_image(gpu_, *allocator_, *pattern, pattern_);
  SsaoParams params;
  params.show_ssao = true;
  params.radius = 0.25f;
  graph_->add_pass<graphics::SsaoPass>(camera_buffer, depth, normals, pattern, occlusion, nearest_->sampler_, &gpu_,
                                       [params] { return params; });
  testing::DispatchRecorder recorder;
  run_frame();
  ASSERT_EQ(recorder.dispatches().size(), 1u);
  EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{60, 34, 1}));
  ASSERT_EQ(recorder.pushes().size(), 1u);
  ASSERT_EQ(recorder.pushes()[0].size(), sizeof(SsaoParams));
  EXPECT_EQ(std::memcmp(recorder.pushes()[0].data(), &params, sizeof(params)), 0);
}

}  // namespace
}  // namespace velmora
