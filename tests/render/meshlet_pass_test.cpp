#include "graphics/passes/meshlet_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <ostream>
#include <stdexcept>
#include <string>

#include "application/scene/material_system.hpp"
#include "support/meshlet_scene_fixture.hpp"
#include "support/srgb.hpp"

namespace velmora {
namespace {

using namespace foundation;

constexpr glm::vec4 kCleared{0.0f, 0.0f, 0.0f, 0.0f};

// A 4 by 4 texture of four 2 by 2 quadrants: red and blue on the left, opaque;
// green and white on the right, with alpha 0.
std::vector<unsigned char> quadrant_texels() {
  std::vector<unsigned char> texels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool right = x >= 2, bottom = y >= 2;
      if (!right)
        texels.insert(texels.end(), {bottom ? uint8_t(0) : uint8_t(255), 0, bottom ? uint8_t(255) : uint8_t(0), 255});
      else
        texels.insert(texels.end(), {bottom ? uint8_t(255) : uint8_t(0), 255, bottom ? uint8_t(255) : uint8_t(0), 0});
    }
  }
  return texels;
}

// The quadrant colour at (u, v), or nothing near a quadrant's border, where
// linear filtering mixes two of them.
std::optional<glm::vec4> quadrant_colour(glm::vec2 uv) {
  // Texel centres sit at 1/8, 3/8, 5/8 and 7/8; outside [1/8, 3/8] and
  // [5/8, 7/8] the filter reaches a neighbouring quadrant (across the
  // repeating edge too).
  const auto safe = [](float t) { return (t > 0.13f && t < 0.37f) || (t > 0.63f && t < 0.87f); };
  if (!safe(uv.x) || !safe(uv.y)) return std::nullopt;
  const bool right = uv.x > 0.5f, bottom = uv.y > 0.5f;
  if (!right) return bottom ? glm::vec4(0, 0, 1, 1) : glm::vec4(1, 0, 0, 1);
  return bottom ? glm::vec4(1, 1, 1, 0) : glm::vec4(0, 1, 0, 0);
}

void expect_near(glm::vec4 actual, glm::vec4 expected, float tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    ASSERT_NEAR(actual[c], expected[c], tolerance) << what << " component " << c;
  }
}

class MeshletPassTest : public testing::MeshletSceneFixture {
 protected:
  // The G-buffer targets and the pass on them, in the frame graph.
  void make_pass() {
    gbuffer_[0] = add_target("G Buffer 1", false);
    gbuffer_[1] = add_target("G Buffer 2", false);
    gbuffer_[2] = add_target("G Buffer 3", false);
    depth_ = add_target("G Buffer Depth", true);
    depth_texels_ = add_depth_reader(depth_);
    const auto geometry = geometry_buffers();
    for (const auto& buffer : geometry) graph_->add_resource(buffer);
    graph_->add_resource(camera_);
    graph_->add_resource(repository_.material_buffers->constant_buffer);
    graph_->add_resource(pbr_textures_);
    ::testing::internal::CaptureStdout();
    pass_ = graph_->add_pass<graphics::MeshletPass>(camera_, repository_.material_buffers->constant_buffer,
                                                    pbr_textures_, geometry[0], geometry[1], geometry[2], geometry[3],
                                                    geometry[4], geometry[5], geometry[6], geometry[7], gbuffer_[0],
                                                    gbuffer_[1], gbuffer_[2], depth_, &gpu_, camera_depth_order());
    graph_->compile();
    output_ = ::testing::internal::GetCapturedStdout();
  }

  struct GBuffer {
    std::vector<glm::vec4> targets[3];
    std::vector<float> depth;
  };
  GBuffer read_gbuffer() {
    GBuffer g;
    for (int i = 0; i < 3; ++i) g.targets[i] = read_half4(*gbuffer_[i]);
    g.depth = read_depth(*depth_texels_);
    return g;
  }

  std::shared_ptr<ImageInstance> gbuffer_[3];
  std::shared_ptr<ImageInstance> depth_;
  std::shared_ptr<BufferInstance> depth_texels_;
  std::shared_ptr<graphics::MeshletPass> pass_;
  std::string output_;
};

TEST_F(MeshletPassTest, DeclaresItsBindingsAttachmentsAndPipeline) {
  make_pass();
  EXPECT_NE(output_.find("Compiling Render Pass: Meshlet Pass\n"), std::string::npos) << output_;
  const auto reads = pass_->get_resources(ResourceUsage::Read);
  ASSERT_EQ(reads.size(), 10u);  // camera, materials and the eight geometry buffers; not the image array
  const std::pair<uint32_t, uint32_t> expected[] = {{0, 0}, {1, 4}, {2, 0}, {2, 1}, {2, 2},
                                                    {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 8}};
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].set, expected[i].first) << i;
    EXPECT_EQ(reads[i].binding, expected[i].second) << i;
  }
  EXPECT_EQ(reads[0].descriptor_type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  EXPECT_EQ(reads[0].stage_flags,
            VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT);
  EXPECT_EQ(reads[1].stage_flags, VK_SHADER_STAGE_FRAGMENT_BIT);
  EXPECT_EQ(reads[2].stage_flags, VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT);
  EXPECT_EQ(reads[9].stage_flags, VK_SHADER_STAGE_TASK_BIT_EXT);
  const auto writes = pass_->get_resources(ResourceUsage::Write);
  ASSERT_EQ(writes.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(writes[i].resource, gbuffer_[i]);
  EXPECT_EQ(writes[3].resource, depth_);

  const auto& array = pass_->bindings().image_array_bindings;
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0].set, 1u);
  EXPECT_EQ(array[0].binding, 3u);
  EXPECT_EQ(array[0].descriptor_count, 1280u);
  EXPECT_EQ(pass_->bindings().push_constant_range.size, 16u);
  EXPECT_EQ(pass_->bindings().push_constant_range.stageFlags,
            VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT);
  EXPECT_EQ(pass_->pass_pipeline().color_attachment_count(), 3u);
  EXPECT_EQ(pass_->pass_pipeline().depth_attachment_format(), VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(pass_->get_descriptor_buffers().size(), 3u);

  const auto geometry = geometry_buffers();
  try {
    graphics::MeshletPass broken(camera_, repository_.material_buffers->constant_buffer, nullptr, geometry[0],
                                 geometry[1], geometry[2], geometry[3], geometry[4], geometry[5], geometry[6],
                                 geometry[7], gbuffer_[0], gbuffer_[1], gbuffer_[2], depth_, &gpu_,
                                 camera_depth_order());
    ADD_FAILURE() << "made without its image array";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Image array cannot be null");
  }
}

// One square node seen by the camera at (0, 0, 3), and what each pixel of the
// G-buffer must hold.
struct SquareCase {
  const char* name;
  uint32_t cells;
  glm::quat rotation;
  glm::vec3 position;
  float scale;
  bool textured;  // albedo factor times the quadrant texture, else the default material (glTF's)
  float alpha_cutoff;
};

class MeshletPassSquares : public MeshletPassTest, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(MeshletPassSquares, GBufferHoldsTheSurfaceWhereverItCoversAPixel) {
  const SquareCase& c = GetParam();
  uint64_t material = 0;
  MaterialConfig config;
  if (c.textured) {
    config.constants.flags = 1;
    config.constants.albedo_tex = 0;  // as the import marks a present texture
    config.albedo_texture = add_texture(4, 4, quadrant_texels(), VK_FORMAT_R8G8B8A8_SRGB);
    config.constants.albedo_factor[0] = 0.5f;
    config.constants.albedo_factor[2] = 0.25f;
    config.constants.roughness = 0.7f;
    config.constants.metallic = 0.2f;
    config.constants.emissive_factor[0] = 1.0f;
    config.constants.emissive_factor[1] = 0.5f;
    config.constants.emissive_strength = 2.0f;
    config.constants.alpha_cutoff = c.alpha_cutoff;
    const auto& defaults = repository_.default_material;
    config.metal_rough_texture = {defaults.metal_rough.image, defaults.metal_rough.sampler->sampler_};
    config.normal_texture = {defaults.normal.image, defaults.normal.sampler->sampler_};
    config.emissive_texture = {defaults.emissive.image, defaults.emissive.sampler->sampler_};
    config.occlusion_texture = {defaults.occlusion.image, defaults.occlusion.sampler->sampler_};
    material = add_material(config);
  }
  add_node(add_square_mesh(c.cells, material), c.position, c.rotation, c.scale);
  make_pass();
  prepare_frame();
  if (c.cells > 8) {
    ASSERT_GT(task_commands_.size(), 1u) << "the square should need more than one task command";
  }
  draw();
  const GBuffer g = read_gbuffer();

  const glm::vec4 factor = c.textured ? glm::vec4(0.5f, 1.0f, 0.25f, 1.0f) : glm::vec4(1.0f);
  const glm::vec3 front = c.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
  const glm::vec3 to_camera = glm::vec3(0.0f, 0.0f, 3.0f) - c.position;
  const glm::vec3 facing_normal = glm::dot(front, to_camera) >= 0.0f ? front : -front;
  int covered = 0, checked_colour = 0, discarded = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const size_t i = y * kSize + x;
      const std::string where = std::string(c.name) + " pixel " + std::to_string(x) + ", " + std::to_string(y);
      const auto hit = hit_square(proj_ * view_, x, y, kSize, c.position, c.rotation, c.scale, 0.06f);
      const glm::vec2 uv((hit.local.x + 1.0f) / 2.0f, (1.0f - hit.local.y) / 2.0f);
      bool masked = false;
      if (c.alpha_cutoff > 0.0f && hit.inside) {
        if (uv.x > 0.55f)
          masked = true;
        else if (uv.x > 0.45f)
          continue;  // alpha is filtered across the boundary
      }
      if (hit.outside || masked) {
        expect_near(g.targets[0][i], kCleared, 0.0f, where);
        expect_near(g.targets[1][i], kCleared, 0.0f, where);
        expect_near(g.targets[2][i], kCleared, 0.0f, where);
        ASSERT_EQ(g.depth[i], 0.0f) << where;
        if (masked) ++discarded;
        continue;
      }
      if (!hit.inside) continue;
      ++covered;
      ASSERT_NEAR(g.depth[i], hit.depth, 1e-4f) << where;
      const glm::vec4 g2(facing_normal, c.textured ? 0.7f : 1.0f);
      expect_near(g.targets[1][i], g2, 0.01f, where + " normal, roughness");
      const glm::vec4 g3 = c.textured ? glm::vec4(2.0f, 1.0f, 0.0f, 1.0f) : glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
      expect_near(g.targets[2][i], g3, 0.005f, where + " emissive, occlusion");
      const float metallic = c.textured ? 0.2f : 1.0f;
      ASSERT_NEAR(g.targets[0][i].a, metallic, 0.001f) << where;
      if (!c.textured) {
        expect_near(g.targets[0][i], glm::vec4(1.0f, 1.0f, 1.0f, metallic), 0.001f, where);
      } else if (const auto texel = quadrant_colour(uv)) {
        expect_near(glm::vec4(glm::vec3(factor * *texel), metallic), g.targets[0][i], 0.002f, where + " albedo");
        ++checked_colour;
      }
    }
  }
  // The square covers a good part of the view, so the checks above saw it.
  EXPECT_GT(covered, 300) << c.name;
  if (c.textured) {
    EXPECT_GT(checked_colour, 50) << c.name;
  }
  if (c.alpha_cutoff > 0.0f) {
    EXPECT_GT(discarded, 200) << c.name;
  }
}

const glm::quat kTurned = glm::angleAxis(glm::radians(35.0f), glm::normalize(glm::vec3(0.3f, 1.0f, 0.0f)));
const glm::quat kFromBehind = glm::angleAxis(glm::radians(200.0f), glm::vec3(0.0f, 1.0f, 0.0f));

INSTANTIATE_TEST_SUITE_P(
    Surfaces, MeshletPassSquares,
    ::testing::Values(SquareCase{"turned_textured", 1, kTurned, {0.2f, -0.1f, 0.0f}, 0.9f, true, 0.0f},
                      // No culling: the back of the square is drawn, its normal towards the viewer.
                      SquareCase{"back_face", 1, kFromBehind, {0.0f, 0.0f, -0.5f}, 1.0f, true, 0.0f},
                      // The texture's right half has alpha 0, under the cut-off.
                      SquareCase{"alpha_masked", 1, kTurned, {0.0f, 0.0f, 0.0f}, 1.0f, true, 0.5f},
                      // More meshlets than one task command carries.
                      SquareCase{"many_meshlets", 48, kTurned, {0.0f, 0.1f, 0.0f}, 1.0f, false, 0.0f}),
    [](const ::testing::TestParamInfo<SquareCase>& param) { return std::string(param.param.name); });

// Normal (0, 0, 1) packs to bytes 127, 127, 255; each byte stands for a step
// of 1 / 127.5 and decodes to its centre, so the zero components come back as
// zero and the normal along its axis exactly (to the half float of "G Buffer
// 2"), facing the camera and turned about y alike.
TEST_F(MeshletPassTest, AnAxisNormalComesBackWithoutAPackingBias) {
  const glm::quat rotations[] = {glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                                 glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 1.0f, 0.0f))};
  for (size_t k = 0; k < 2; ++k) {
    add_node(add_square_mesh(1, 0), glm::vec3(2.5f * float(k) - 1.25f, 0.0f, -1.0f), rotations[k], 1.0f);
  }
  make_pass();
  prepare_frame();
  draw();
  const GBuffer g = read_gbuffer();
  int covered[2] = {0, 0};
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      for (size_t k = 0; k < 2; ++k) {
        const auto hit = hit_square(proj_ * view_, x, y, kSize, glm::vec3(2.5f * float(k) - 1.25f, 0.0f, -1.0f),
                                    rotations[k], 1.0f, 0.06f);
        if (!hit.inside) continue;
        const glm::vec3 normal(g.targets[1][y * kSize + x]);
        const glm::vec3 expected = rotations[k] * glm::vec3(0.0f, 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(normal[c], expected[c], 1e-3f) << "square " << k << " pixel " << x << ", " << y << " axis " << c;
        }
        ++covered[k];
      }
    }
  }
  EXPECT_GT(covered[0], 50);
  EXPECT_GT(covered[1], 50);
}

// A file's zero normal decodes to zero and has no direction to interpolate:
// the G-buffer holds the square's own plane instead, facing the viewer, from
// the front and from behind, and never a NaN.
TEST_F(MeshletPassTest, AZeroVertexNormalGivesThePlaneOfItsTriangle) {
  testing::SquareMapping no_normals;
  no_normals.normals = false;
  const glm::quat rotations[] = {kTurned, kFromBehind};
  const glm::vec3 positions[] = {{-1.2f, 0.0f, -1.0f}, {1.2f, 0.0f, -1.0f}};
  for (size_t k = 0; k < 2; ++k) add_node(add_square_mesh(1, 0, no_normals), positions[k], rotations[k], 0.9f);
  make_pass();
  prepare_frame();
  draw();
  const GBuffer g = read_gbuffer();
  for (const glm::vec4& texel : g.targets[1]) {
    for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(texel[c]));
  }
  int covered[2] = {0, 0};
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      for (size_t k = 0; k < 2; ++k) {
        const auto hit = hit_square(proj_ * view_, x, y, kSize, positions[k], rotations[k], 0.9f, 0.06f);
        if (!hit.inside) continue;
        const glm::vec3 front = rotations[k] * glm::vec3(0.0f, 0.0f, 1.0f);
        const glm::vec3 facing = glm::dot(front, glm::vec3(0.0f, 0.0f, 3.0f) - positions[k]) >= 0.0f ? front : -front;
        // Material 0's roughness is glTF's default, 1.
        expect_near(g.targets[1][y * kSize + x], glm::vec4(facing, 1.0f), 0.01f,
                    "square " + std::to_string(k) + " pixel " + std::to_string(x) + ", " + std::to_string(y));
        ++covered[k];
      }
    }
  }
  EXPECT_GT(covered[0], 50);
  EXPECT_GT(covered[1], 50);
}

// A square turned 40 degrees about x, seen by the fixture's camera at
// (0, 0, 3) looking down -z (60 degrees, square, near 0.1, far 100, depth 1
// at the near plane to 0 at the far one). The depth at a pixel centre follows from the ray through it alone:
// with the ray (x_ndc tan 30°, -y_ndc tan 30°, -1) (y_ndc grows downwards, the
// projection flips y) meeting the plane at view depth s, the stored depth is
// n / (f - n) (f / s - 1).
TEST_F(MeshletPassTest, DepthAtProbePixelsOfAKnownQuadIsTheAnalyticValue) {
  const glm::dquat turn = glm::angleAxis(glm::radians(40.0), glm::dvec3(1.0, 0.0, 0.0));
  add_node(add_square_mesh(2, 0), glm::vec3(0.0f), glm::quat(turn), 1.0f);
  make_pass();
  prepare_frame();
  draw();
  const GBuffer g = read_gbuffer();

  const double near = 0.1, far = 100.0, tan_half = std::tan(glm::radians(30.0));
  const glm::dvec3 eye(0.0, 0.0, 3.0), normal = turn * glm::dvec3(0.0, 0.0, 1.0);
  int probes = 0;
  for (uint32_t y = 1; y < kSize; y += 3) {
    for (uint32_t x = 1; x < kSize; x += 3) {
      const double x_ndc = (x + 0.5) / kSize * 2.0 - 1.0, y_ndc = (y + 0.5) / kSize * 2.0 - 1.0;
      const glm::dvec3 ray(x_ndc * tan_half, -y_ndc * tan_half, -1.0);
      const double s = glm::dot(normal, -eye) / glm::dot(normal, ray);
      const glm::dvec3 local = glm::inverse(turn) * (eye + s * ray);
      if (std::max(std::abs(local.x), std::abs(local.y)) > 0.9) continue;
      const double expected = near / (far - near) * (far / s - 1.0);
      EXPECT_NEAR(g.depth[y * kSize + x], expected, 1e-5) << "pixel " << x << ", " << y;
      ++probes;
    }
  }
  EXPECT_GT(probes, 100);
}

// A texture of four uniform 2 by 2 quadrants, one byte value each, in
// quadrant_colour's order: top left, top right, bottom left, bottom right.
std::vector<unsigned char> quadrant_texels(const std::array<std::array<uint8_t, 4>, 4>& quadrants) {
  std::vector<unsigned char> texels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const auto& q = quadrants[size_t((y >= 2 ? 2 : 0) + (x >= 2 ? 1 : 0))];
      texels.insert(texels.end(), q.begin(), q.end());
    }
  }
  return texels;
}

// Base-colour and emissive textures hold sRGB-encoded colour (in sRGB images,
// as the import makes them), the metallic-roughness texture linear values (roughness in green, metallic in
// blue): a byte of 128 reads as 0.2159 in the first two and 0.502 in the third.
// The bytes cover both pieces of the transfer function and its ends; each
// texture scales its factor, as glTF defines.
TEST_F(MeshletPassTest, ColourTexturesAreDecodedFromSrgbAndMetallicRoughnessReadsLinear) {
  const std::array<uint8_t, 4> bytes = {10, 128, 188, 255};
  std::array<std::array<uint8_t, 4>, 4> colour{}, metal_rough{};
  for (size_t q = 0; q < 4; ++q) {
    colour[q] = {bytes[q], bytes[q], bytes[q], 255};
    metal_rough[q] = {0, bytes[q], bytes[3 - q], 255};
  }
  MaterialConfig config = application::default_material_config(repository_.default_material);
  config.constants.flags = 1 | 2 | 8;  // base colour, metallic-roughness and emissive textures
  config.constants.albedo_tex = config.constants.metal_rough_tex = config.constants.emissive_tex = 0;
  config.albedo_texture = add_texture(4, 4, quadrant_texels(colour), VK_FORMAT_R8G8B8A8_SRGB);
  config.metal_rough_texture = add_texture(4, 4, quadrant_texels(metal_rough));
  config.emissive_texture = add_texture(4, 4, quadrant_texels(colour), VK_FORMAT_R8G8B8A8_SRGB);
  const glm::vec3 base_factor(1.0f, 0.5f, 0.25f), emissive_factor(0.25f, 1.0f, 0.5f);
  for (int c = 0; c < 3; ++c) {
    config.constants.albedo_factor[c] = base_factor[c];
    config.constants.emissive_factor[c] = emissive_factor[c];
  }
  config.constants.emissive_strength = 2.0f;
  config.constants.roughness = 0.5f;
  config.constants.metallic = 0.75f;
  add_node(add_square_mesh(1, add_material(config)), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  make_pass();
  prepare_frame();
  draw();
  const GBuffer g = read_gbuffer();

  std::array<int, 4> seen{};
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const auto hit = hit_square(proj_ * view_, x, y, kSize, glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f, 0.06f);
      const glm::vec2 uv((hit.local.x + 1.0f) / 2.0f, (1.0f - hit.local.y) / 2.0f);
      if (!hit.inside || !quadrant_colour(uv)) continue;
      const size_t q = (uv.y > 0.5f ? 2 : 0) + (uv.x > 0.5f ? 1 : 0);
      const size_t i = y * kSize + x;
      const std::string where =
          "byte " + std::to_string(bytes[q]) + " at " + std::to_string(x) + ", " + std::to_string(y);
      // The device decodes sRGB to the byte's own decoding, within half an
      // 8-bit step, not exactly; half-float targets hold about three digits.
      const float low = float(testing::srgb_to_linear((bytes[q] - 0.5) / 255.0)) - 1e-4f;
      const float high = float(testing::srgb_to_linear((bytes[q] + 0.5) / 255.0)) + 1e-4f;
      for (int channel = 0; channel < 3; ++channel) {
        const float albedo = g.targets[0][i][channel] / base_factor[channel];
        const float emissive = g.targets[2][i][channel] / (2.0f * emissive_factor[channel]);
        ASSERT_TRUE(albedo > low && albedo < high) << where << " albedo " << albedo;
        ASSERT_TRUE(emissive > low && emissive < high) << where << " emissive " << emissive;
      }
      ASSERT_NEAR(g.targets[1][i].a, 0.5f * bytes[q] / 255.0f, 1e-3f) << where << " roughness";
      ASSERT_NEAR(g.targets[0][i].a, 0.75f * bytes[3 - q] / 255.0f, 1e-3f) << where << " metallic";
      ++seen[q];
    }
  }
  for (size_t q = 0; q < 4; ++q) EXPECT_GT(seen[q], 20) << "byte " << int(bytes[q]);
}

// A normal texture of one texel seen on a square: the normal it gives, from
// the square's geometry alone. glTF's tangent space has x along +u, y towards
// the texture's up (decreasing v) and z along the surface normal, whether the
// primitive brings TANGENT or the frame is derived from its texture
// coordinates; on a back face the whole frame turns over with the normal.
struct NormalMapCase {
  const char* name;
  testing::SquareMapping mapping;
  glm::quat rotation;
  glm::vec3 position;
  std::array<uint8_t, 3> texel;
};

void PrintTo(const NormalMapCase& c, std::ostream* out) { *out << c.name; }

class MeshletPassNormalMaps : public MeshletPassTest, public ::testing::WithParamInterface<NormalMapCase> {};

TEST_P(MeshletPassNormalMaps, TheTextureTiltsTheNormalAlongTheTexturesAxesInTheWorld) {
  const NormalMapCase& c = GetParam();
  MaterialConfig config = application::default_material_config(repository_.default_material);
  config.constants.flags = 4;
  config.constants.normal_tex = 0;
  std::vector<unsigned char> texels;
  for (int k = 0; k < 16; ++k) texels.insert(texels.end(), {c.texel[0], c.texel[1], c.texel[2], 255});
  config.normal_texture = add_texture(4, 4, texels);
  add_node(add_square_mesh(2, add_material(config), c.mapping), c.position, c.rotation, 1.0f);
  make_pass();
  prepare_frame();
  draw();
  const GBuffer g = read_gbuffer();

  // World directions of increasing u and v on the square, from its mapping.
  const glm::mat2 xy_from_uv = glm::inverse(c.mapping.uv_from_xy);
  const glm::vec3 along_u = c.rotation * glm::normalize(glm::vec3(xy_from_uv[0], 0.0f));
  const glm::vec3 along_v = c.rotation * glm::normalize(glm::vec3(xy_from_uv[1], 0.0f));
  const glm::vec3 front = c.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
  const bool seen_from_front = glm::dot(front, glm::vec3(0.0f, 0.0f, 3.0f) - c.position) > 0.0f;
  const glm::vec3 m = glm::vec3(c.texel[0], c.texel[1], c.texel[2]) / 255.0f * 2.0f - 1.0f;
  const glm::vec3 tilted = glm::normalize(along_u * m.x - along_v * m.y + front * m.z);
  const glm::vec3 expected = seen_from_front ? tilted : -tilted;
  int covered = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const auto hit = hit_square(proj_ * view_, x, y, kSize, c.position, c.rotation, 1.0f, 0.06f);
      if (!hit.inside) continue;
      const glm::vec4 normal = g.targets[1][y * kSize + x];
      // The fourth channel is roughness: the default record's, glTF's 1.
      expect_near(normal, glm::vec4(expected, 1.0f), 0.01f,
                  std::string(c.name) + " pixel " + std::to_string(x) + ", " + std::to_string(y));
      ++covered;
    }
  }
  EXPECT_GT(covered, 300);
}

using Mapping = testing::SquareMapping;
// 30 degrees towards +u; towards the texture's up; 30 degrees between the two.
constexpr std::array<uint8_t, 3> kTowardsU = {191, 128, 238}, kTowardsUp = {128, 191, 238}, kBetween = {172, 172, 238};
// u and v turned about 30 degrees against the square and scaled; u running against x.
const Mapping kTurnedUv{glm::mat2(glm::vec2(0.35f, -0.2f), glm::vec2(-0.2f, -0.35f)), {0.3f, 0.6f}, true};
const Mapping kMirroredUv{glm::mat2(glm::vec2(-0.5f, 0.0f), glm::vec2(0.0f, -0.5f)), {0.5f, 0.5f}, true};
Mapping without_tangents(Mapping mapping) {
  mapping.tangents = false;
  return mapping;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MeshletPassNormalMaps,
    ::testing::Values(
        NormalMapCase{"tangent_towards_u", {}, kTurned, {0.0f, 0.0f, 0.0f}, kTowardsU},
        NormalMapCase{"derived_towards_u", without_tangents({}), kTurned, {0.0f, 0.0f, 0.0f}, kTowardsU},
        NormalMapCase{"tangent_towards_up", {}, kTurned, {0.0f, 0.0f, 0.0f}, kTowardsUp},
        NormalMapCase{"derived_towards_up", without_tangents({}), kTurned, {0.0f, 0.0f, 0.0f}, kTowardsUp},
        NormalMapCase{"tangent_turned_uv", kTurnedUv, kTurned, {0.0f, 0.0f, 0.0f}, kBetween},
        NormalMapCase{"derived_turned_uv", without_tangents(kTurnedUv), kTurned, {0.0f, 0.0f, 0.0f}, kBetween},
        NormalMapCase{"tangent_mirrored_uv", kMirroredUv, kTurned, {0.0f, 0.0f, 0.0f}, kBetween},
        NormalMapCase{"derived_mirrored_uv", without_tangents(kMirroredUv), kTurned, {0.0f, 0.0f, 0.0f}, kBetween},
        NormalMapCase{"tangent_back_face", {}, kFromBehind, {0.0f, 0.0f, -0.5f}, kBetween},
        NormalMapCase{"derived_back_face", without_tangents(kTurnedUv), kFromBehind, {0.0f, 0.0f, -0.5f}, kBetween}),
    [](const ::testing::TestParamInfo<NormalMapCase>& param) { return std::string(param.param.name); });

TEST_F(MeshletPassTest, NoTaskCommandsLeaveTheClearValuesOfTheFrame) {
  add_node(add_square_mesh(1, 0), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  make_pass();
  prepare_frame();
  draw();
  const GBuffer drawn = read_gbuffer();
  ASSERT_GT(drawn.depth[kSize / 2 * kSize + kSize / 2], 0.0f);

  prepare_frame(/*no_tasks=*/true);
  draw();
  const GBuffer g = read_gbuffer();
  for (size_t i = 0; i < kSize * kSize; ++i) {
    for (int t = 0; t < 3; ++t) expect_near(g.targets[t][i], kCleared, 0.0f, "target " + std::to_string(t));
    ASSERT_EQ(g.depth[i], 0.0f) << i;
  }
}

TEST_F(MeshletPassTest, MeshletsOutsideTheCullingFrustumAreNotDrawn) {
  add_node(add_square_mesh(1, 0), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  // The culling camera stands where the view does but looks away from the square.
  const glm::mat4 away = glm::lookAt(glm::vec3(0.0f, 0.0f, 3.0f), glm::vec3(0.0f, 0.0f, 6.0f), glm::vec3(0, 1, 0));
  set_camera(glm::vec3(0.0f, 0.0f, 3.0f), &away);
  make_pass();
  prepare_frame();
  draw();
  for (const float depth : read_gbuffer().depth) ASSERT_EQ(depth, 0.0f);
}

// A square larger than the view under a node of scale 2.5 and of scale -2.5
// (mirrored through its centre: the same plane, the same pixels). Its
// meshlets straddle the screen's edges; each one is drawn in both, as the
// pixels under its triangles' centres show, and the two cover every pixel.
TEST_F(MeshletPassTest, AMirroredNodeKeepsTheMeshletsAtTheScreensEdge) {
  const uint64_t mesh = add_square_mesh(48, 0);
  const Entity node = add_node(mesh, glm::vec3(0.0f), glm::identity<glm::quat>(), 2.5f);
  make_pass();
  ASSERT_GT(repository_.meshlets.size(), 40u);

  // Meshlets whose first triangle's centre lies in view, and how many of those the G-buffer shows.
  const auto meshlets_shown = [&](float scale, const std::vector<float>& depth) {
    std::pair<int, int> in_view_and_shown{0, 0};
    for (const Meshlet& meshlet : repository_.meshlets) {
      glm::vec3 centre(0.0f);
      for (uint32_t corner = 0; corner < 3; ++corner) {
        const uint32_t local = repository_.meshlet_triangle_indices[meshlet.triangle_offset + corner];
        centre +=
            repository_.vertex_positions[repository_.meshlet_vertex_indices[meshlet.vertex_offset + local]].position;
      }
      const glm::vec4 clip = proj_ * view_ * glm::vec4(centre / 3.0f * scale, 1.0f);
      const glm::vec2 pixel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(kSize);
      if (glm::any(glm::lessThan(pixel, glm::vec2(0.5f))) ||
          glm::any(glm::greaterThan(pixel, glm::vec2(kSize - 0.5f)))) {
        continue;
      }
      ++in_view_and_shown.first;
      in_view_and_shown.second += depth[uint32_t(pixel.y) * kSize + uint32_t(pixel.x)] > 0.0f ? 1 : 0;
    }
    return in_view_and_shown;
  };

  for (const float scale : {2.5f, -2.5f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    auto& transform = Repository::get_component(repository_.transform_components, node);
    transform.scale = scale;
    transform.is_dirty = true;
    prepare_frame();
    ASSERT_EQ(repository_.mesh_draws.size(), 1u);
    ASSERT_EQ(repository_.mesh_draws[0].scale, scale);
    draw();
    const std::vector<float> depth = read_gbuffer().depth;
    const auto [in_view, shown] = meshlets_shown(scale, depth);
    EXPECT_GT(in_view, 20);
    EXPECT_EQ(shown, in_view);
    EXPECT_EQ(std::count(depth.begin(), depth.end(), 0.0f), 0) << "the square covers the whole view";
  }
}

// glTF's occlusion, 1 + strength (texel - 1), with its strength held in
// [0, 1]: a texel of 0.25 at strength 2 would store -0.5, and image-based
// light would then take light away from the sun's.
TEST_F(MeshletPassTest, OcclusionStrengthIsHeldBetweenNoneAndTheFullTexture) {
  MaterialConfig config = application::default_material_config(repository_.default_material);
  config.constants.flags = 16;  // the occlusion texture
  config.constants.occlusion_tex = 0;
  const std::vector<unsigned char> texels(16 * 4, 64);
  config.occlusion_texture = add_texture(4, 4, texels);
  const uint64_t material = add_material(config);
  add_node(add_square_mesh(1, material), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  make_pass();

  const float texel = 64.0f / 255.0f;
  const std::pair<float, float> cases[] = {
      {0.5f, 1.0f + 0.5f * (texel - 1.0f)}, {1.0f, texel}, {2.0f, texel}, {10.0f, texel}, {-1.0f, 1.0f}};
  for (const auto& [strength, expected] : cases) {
    SCOPED_TRACE("strength " + std::to_string(strength));
    repository_.materials[material].config.constants.occlusion_strength = strength;
    repository_.materials[material].is_dirty = true;
    prepare_frame();
    draw();
    const GBuffer g = read_gbuffer();
    int covered = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const auto hit =
            hit_square(proj_ * view_, x, y, kSize, glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f, 0.06f);
        if (!hit.inside) continue;
        ASSERT_NEAR(g.targets[2][y * kSize + x].a, expected, 2e-3f) << "pixel " << x << ", " << y;
        ++covered;
      }
    }
    EXPECT_GT(covered, 300);
  }
}

}  // namespace
}  // namespace velmora
