// The ambient occlusion pass on the device against the same kernel evaluated
// on the CPU, over depth and normals ray-cast from a known scene: a flat floor
// is (nearly) unoccluded, the crease between a floor and a wall is darker.
#include "graphics/passes/ssao_pass.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/packing.hpp>
#include <optional>
#include <string>

#include "support/dispatch_recorder.hpp"
#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::PerFrameData;
using foundation::SsaoParams;

constexpr uint32_t kSize = 64;  // full resolution; the occlusion is 32 by 32

// An L of two half-planes: the floor y = 0 in front of z = wall_z and, when
// present, the wall z = wall_z above y = 0.
struct Scene {
  std::optional<float> wall_z;

  // Nearest hit along the ray, with its normal.
  std::optional<std::pair<glm::vec3, glm::vec3>> cast(glm::vec3 origin, glm::vec3 direction) const {
    std::optional<std::pair<glm::vec3, glm::vec3>> best;
    float best_t = INFINITY;
    if (direction.y < 0.0f) {
      const float t = -origin.y / direction.y;
      const glm::vec3 hit = origin + t * direction;
      if (!wall_z || hit.z >= *wall_z) best_t = t, best = {{hit, {0.0f, 1.0f, 0.0f}}};
    }
    if (wall_z && direction.z < 0.0f) {
      const float t = (*wall_z - origin.z) / direction.z;
      const glm::vec3 hit = origin + t * direction;
      if (hit.y >= 0.0f && t < best_t) best = {{hit, {0.0f, 0.0f, 1.0f}}};
    }
    return best;
  }
};

struct GBuffer {
  std::vector<float> depth;
  std::vector<float> normals;  // rgba, as the half floats hold them
};

GBuffer ray_cast(const Scene& scene, const PerFrameData& camera) {
  GBuffer gbuffer{std::vector<float>(kSize * kSize, 1.0f), std::vector<float>(kSize * kSize * 4, 0.0f)};
  const glm::vec3 eye = camera.inv_view[3];
  const glm::mat4 view_proj = camera.proj * camera.view;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / float(kSize) * 2.0f - 1.0f;
      const glm::vec4 through = camera.inv_viewProj * glm::vec4(ndc, 0.5f, 1.0f);
      const auto hit = scene.cast(eye, glm::normalize(glm::vec3(through) / through.w - eye));
      if (!hit) continue;
      const glm::vec4 clip = view_proj * glm::vec4(hit->first, 1.0f);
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

// The shader's computation for one occlusion texel.
float reference_occlusion(const GBuffer& gbuffer, const std::vector<unsigned char>& pattern, const PerFrameData& camera,
                          const SsaoParams& params, int tx, int ty) {
  const int full = static_cast<int>(kSize);
  const glm::ivec2 pixel = glm::min(glm::ivec2(tx, ty) * 2, glm::ivec2(full - 1));
  const auto depth_at = [&](glm::ivec2 p) { return gbuffer.depth[p.y * full + p.x]; };
  const auto surface_at = [&](glm::ivec2 p, float depth) {
    const glm::vec2 uv = (glm::vec2(p) + 0.5f) / float(full);
    const glm::vec4 world = camera.inv_viewProj * glm::vec4(uv * 2.0f - 1.0f, depth, 1.0f);
    return glm::vec3(world) / world.w;
  };
  const auto view_depth = [&](glm::vec3 world) { return -(camera.view * glm::vec4(world, 1.0f)).z; };
  const float depth = depth_at(pixel);
  if (depth >= 1.0f) return 1.0f;
  const glm::vec3 position = surface_at(pixel, depth);
  const float* n = &gbuffer.normals[(pixel.y * full + pixel.x) * 4];
  const glm::vec3 normal = glm::normalize(glm::vec3(n[0], n[1], n[2]));
  const int p = (ty % 4) * 4 + tx % 4;
  const glm::vec2 turn = glm::vec2(pattern[p * 4], pattern[p * 4 + 1]) / 255.0f * 2.0f - 1.0f;
  glm::vec3 tangent = glm::vec3(turn, 0.0f) - normal * glm::dot(glm::vec3(turn, 0.0f), normal);
  if (glm::dot(tangent, tangent) < 1e-6f) tangent = std::abs(normal.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  tangent = glm::normalize(tangent - normal * glm::dot(tangent, normal));
  const glm::vec3 bitangent = glm::cross(normal, tangent);
  const glm::mat4 view_proj = camera.proj * camera.view;
  const float centre_depth = view_depth(position);
  float occlusion = 0.0f;
  for (int i = 0; i < 16; ++i) {
    const float t = (float(i) + 0.5f) / 16.0f;
    const float z = 1.0f - 0.85f * t;
    const float r = std::sqrt(1.0f - z * z);
    const float phi = 2.39996323f * float(i);
    const glm::vec3 k = glm::vec3(r * std::cos(phi), r * std::sin(phi), z) * glm::mix(0.1f, 1.0f, t * t);
    const glm::vec3 probe = position + (tangent * k.x + bitangent * k.y + normal * k.z) * params.radius;
    const glm::vec4 clip = view_proj * glm::vec4(probe, 1.0f);
    if (clip.w <= 0.0f) continue;
    const glm::vec2 uv = glm::vec2(clip) / clip.w * 0.5f + 0.5f;
    if (uv.x < 0.0f || uv.y < 0.0f || uv.x >= 1.0f || uv.y >= 1.0f) continue;
    const glm::ivec2 probe_pixel = glm::min(glm::ivec2(uv * float(full)), glm::ivec2(full - 1));
    const float scene_raw = depth_at(probe_pixel);
    if (scene_raw >= 1.0f) continue;
    const glm::vec3 scene_point = surface_at(probe_pixel, scene_raw);
    const float scene_depth = view_depth(scene_point);
    if (scene_depth < view_depth(probe) - params.bias && glm::dot(scene_point - position, normal) > params.bias) {
      occlusion += glm::clamp(params.radius / std::max(std::abs(centre_depth - scene_depth), 1e-4f), 0.0f, 1.0f);
    }
  }
  occlusion /= 16.0f;
  const float distance =
      glm::clamp((centre_depth - params.near_plane) / (params.far_plane - params.near_plane), 0.0f, 1.0f);
  const float fade = glm::clamp(1.0f - distance * params.distance_scale, 0.0f, 1.0f);
  const float strength = params.show_ssao ? 1.0f : params.attenuation_scale * fade;
  return glm::clamp(1.0f - params.scale * strength * occlusion, 0.0f, 1.0f);
}

class SsaoPassTest : public testing::PassFixture {
 protected:
  // Builds the pass over a ray-cast G-buffer and returns the occlusion texels.
  std::vector<float> run(const Scene& scene, const PerFrameData& camera, const SsaoParams& params) {
    gbuffer_ = ray_cast(scene, camera);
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

  void expect_matches_reference(const std::vector<float>& occlusion, const PerFrameData& camera,
                                const SsaoParams& params) {
    // A sample that lands on a texel edge may go either way on the two sides:
    // each is worth scale / 16.
    float total_difference = 0.0f;
    for (int y = 0; y < int(kSize / 2); ++y) {
      for (int x = 0; x < int(kSize / 2); ++x) {
        const float expected = reference_occlusion(gbuffer_, pattern_, camera, params, x, y);
        const float actual = occlusion[y * (kSize / 2) + x];
        EXPECT_NEAR(actual, expected, params.scale / 16.0f + 0.01f) << x << ", " << y;
        total_difference += std::abs(actual - expected);
      }
    }
    EXPECT_LT(total_difference / float(kSize * kSize / 4), 0.005f);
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
  expect_matches_reference(occlusion, camera, params);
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
  expect_matches_reference(occlusion, camera, params);

  // Texels by distance of their surface point from the crease line (y = 0, z = -2).
  float near_sum = 0.0f, far_sum = 0.0f;
  int near_count = 0, far_count = 0;
  for (uint32_t y = 0; y < kSize / 2; ++y) {
    for (uint32_t x = 0; x < kSize / 2; ++x) {
      const uint32_t px = x * 2, py = y * 2;
      const float depth = gbuffer_.depth[py * kSize + px];
      if (depth >= 1.0f) continue;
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

TEST_F(SsaoPassTest, BackgroundIsUnoccluded) {
  // Looking up at the sky: nothing was drawn.
  const PerFrameData camera = testing::make_camera({0.0f, 1.0f, 0.0f}, {0.0f, 5.0f, -1.0f}, 1.0f, 1.0f, 0.1f, 100.0f);
  for (const float value : run(Scene{}, camera, params_for_test())) EXPECT_EQ(value, 1.0f);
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
