// How the lighting pass declares itself and what it pushes: the binding table,
// the push block's replaced fields and provider order, the TLAS argument, and a
// device without ray tracing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lighting/lighting_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using foundation::ResourceUsage;

// Most of these tests look at what the pass declares or records instead of its pixels. They build
// it with make_pass, then read its resource lists and push block, or run one execute with three
// Vulkan commands hooked. Only the lighting test without ray tracing compares the finished image.
class LightingPassSetup : public testing::LightingFixture {};

// What execute hands to the driver, the dispatch kept back.
struct Recorded {
  // Holds only the three hooked commands, in recording order. Other commands that execute records
  // leave no entry here.
  std::vector<std::string> calls;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkShaderStageFlags push_stages = 0;
  uint32_t push_offset = 0;
  std::vector<unsigned char> push_bytes;
  std::array<uint32_t, 3> groups{};
};
// The hooks are plain functions and cannot capture, so they find the current record through this
// pointer. It is set only while record_execute runs, and a hook called at any other time would
// dereference null.
Recorded* recorded = nullptr;
PFN_vkCmdPushConstants forward_push = nullptr;
PFN_vkCmdBindPipeline forward_bind = nullptr;

void record_bind(VkCommandBuffer cmd, VkPipelineBindPoint point, VkPipeline pipeline) {
  recorded->calls.push_back("bind pipeline");
  recorded->pipeline = pipeline;
  forward_bind(cmd, point, pipeline);
}
void record_push(VkCommandBuffer cmd, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                 uint32_t size, const void* values) {
  recorded->calls.push_back("push");
  recorded->push_stages = stages;
  recorded->push_offset = offset;
  const auto* bytes = static_cast<const unsigned char*>(values);
  // Copied because Vulkan only requires the caller's pointer to stay valid during the call.
  recorded->push_bytes.assign(bytes, bytes + size);
  forward_push(cmd, layout, stages, offset, size, values);
}
// Not forwarded, so the shader never runs and "Scene Lit" keeps its contents. This lets a test use
// an image size that the other inputs do not match.
void record_dispatch(VkCommandBuffer, uint32_t x, uint32_t y, uint32_t z) {
  recorded->calls.push_back("dispatch");
  recorded->groups = {x, y, z};
}

// Records one execute of `pass` with the hooks above in place.
Recorded record_execute(graphics::Gpu& gpu, graphics::LightingPass& pass) {
  Recorded result;
  recorded = &result;
  testing::ScopedVulkanHook bind_hook(vkCmdBindPipeline, record_bind);
  testing::ScopedVulkanHook push_hook(vkCmdPushConstants, record_push);
  testing::ScopedVulkanHook dispatch_hook(vkCmdDispatch, record_dispatch);
  // The originals come from the hook objects, so they are fetched after both hooks exist and
  // before execute can call through them.
  forward_bind = bind_hook.original();
  forward_push = push_hook.original();
  // The record is read as soon as this returns, so the lambda must have run inside the call.
  gpu.immediateSubmit([&](VkCommandBuffer cmd) { pass.execute(cmd); });
  recorded = nullptr;
  return result;
}

TEST_F(LightingPassSetup, DeclaresEveryBindingOfTheTableInOrder) {
  ::testing::internal::CaptureStdout();
  // Output is already being captured, so any further line printed while the pass is built would
  // fail the comparison.
  make_pass();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compiling Render Pass: Lighting Pass\n");

  struct Expected {
    uint32_t set, binding;
    std::string name;
    VkDescriptorType type;
    VkSampler sampler;
  };
  constexpr auto kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  constexpr auto kStorageImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  constexpr auto kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  // Images first, then buffers, then the structure, each in declaration order.
  const std::vector<Expected> reads = {
      {1, 0, "Environment Map Texture", kSampled, cubemap_->sampler_},
      {1, 1, "Irradiance Map Texture", kSampled, cubemap_->sampler_},
      {1, 2, "BRDF LUT Texture", kSampled, nearest_->sampler_},
      {1, 3, "Luminance Average Value", kSampled, nearest_->sampler_},
      {3, 0, "G Buffer 1", kStorageImage, VK_NULL_HANDLE},
      {3, 1, "G Buffer 2", kStorageImage, VK_NULL_HANDLE},
      {3, 2, "G Buffer 3", kStorageImage, VK_NULL_HANDLE},
      {3, 3, "G Buffer Depth", kSampled, nearest_->sampler_},
      {3, 4, "Shadow Map", kSampled, nearest_->sampler_},
      {3, 5, "Integrated Light Scattering Texture", kSampled, linear_->sampler_},
      {3, 6, "Ambient Occlusion Texture", kStorageImage, VK_NULL_HANDLE},
      {0, 0, "Camera Uniform Buffer", VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_NULL_HANDLE},
      {2, 0, "View Proj Light Storage Buffer", kStorage, VK_NULL_HANDLE},
      {2, 1, "Directional Light Storage Buffer", kStorage, VK_NULL_HANDLE},
      {2, 2, "Point Light Storage Buffer", kStorage, VK_NULL_HANDLE},
      {2, 3, "Spot Light Storage Buffer", kStorage, VK_NULL_HANDLE},
      {4, 0, "Traced Surface Storage Buffer", kStorage, VK_NULL_HANDLE},
      {4, 1, "Index Storage Buffer", kStorage, VK_NULL_HANDLE},
      {4, 2, "Vertex Data Storage Buffer", kStorage, VK_NULL_HANDLE},
      {4, 3, "Material Storage Buffer", kStorage, VK_NULL_HANDLE},
      {3, 8, "TLAS", VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_NULL_HANDLE},
  };
  const auto actual = pass_->get_resources(ResourceUsage::Read);
  // A hard stop, since the loop below indexes both lists by the expected size.
  ASSERT_EQ(actual.size(), reads.size());
  // Entries are matched by position, so a changed declaration order fails even when every set and
  // binding number stays the same.
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(reads[i].name);
    EXPECT_EQ(actual[i].set, reads[i].set);
    EXPECT_EQ(actual[i].binding, reads[i].binding);
    EXPECT_EQ(actual[i].resource->name, reads[i].name);
    EXPECT_EQ(actual[i].descriptor_type, reads[i].type);
    EXPECT_EQ(actual[i].stage_flags, VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT));
    // The first eleven entries are the images, four in set 1 and seven in set 3. Only they have
    // their sampler compared, and a missing sampler counts as a null handle. Adding an image to
    // the table moves this bound.
    if (i < 11) {
      EXPECT_EQ(actual[i].sampler.value_or(VK_NULL_HANDLE), reads[i].sampler);
    }
  }
  const auto writes = pass_->get_resources(ResourceUsage::Write);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].resource->name, "Scene Lit");
  EXPECT_EQ(writes[0].set, 3u);
  // Binding 7 fills the gap that the reads leave in set 3 between the occlusion image at 6 and the
  // structure at 8.
  EXPECT_EQ(writes[0].binding, 7u);
  EXPECT_EQ(writes[0].descriptor_type, kStorageImage);
  // Set 4 serves the ray query's alpha test of masked surfaces.
  EXPECT_EQ(pass_->get_descriptor_buffers().size(), 5u);
}

TEST_F(LightingPassSetup, PushBlockCarriesTheFrameMatrixAndTheCountsInProviderOrder) {
  // What the configuration holds in the replaced fields must not come through.
  config_.num_dir_lights = 9;
  config_.num_point_lights = 9;
  config_.num_spot_lights = 9;
  config_.debug_mode = 3;
  config_.shading_mode = 2;
  config_.shadow_mode = 1;
  config_.ibl_mode = 2;
  // One directional, three point and no spot lights: the counts differ from each other and from
  // the 9s above, so a swapped pair or a leaked configuration value shows.
  directional_lights_.resize(1);
  point_lights_.resize(3);
  make_pass();

  const auto block = pass_->push_block();
  // 64 bytes of matrix followed by eight 32-bit words, 64 + 8 * 4 = 96.
  unsigned char bytes[96];
  static_assert(sizeof(block) == sizeof(bytes));
  std::memcpy(bytes, &block, sizeof(bytes));
  const auto u32_at = [&](size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
  };
  EXPECT_EQ(std::memcmp(bytes, &frame_.inv_viewProj, 64), 0);
  EXPECT_EQ(u32_at(64), 3u);
  EXPECT_EQ(u32_at(68), 1u);
  EXPECT_EQ(u32_at(72), 3u);
  EXPECT_EQ(u32_at(76), 0u);
  EXPECT_EQ(u32_at(80), 2u);
  EXPECT_EQ(u32_at(84), 1u);
  EXPECT_EQ(u32_at(88), 2u);
  EXPECT_EQ(u32_at(92), 0u);

  // The same bytes reach the device, after the pipeline and before the dispatch.
  const Recorded pushed = record_execute(gpu_, *pass_);
  EXPECT_EQ(pushed.calls, (std::vector<std::string>{"bind pipeline", "push", "dispatch"}));
  EXPECT_EQ(pushed.pipeline, pass_->pass_pipeline().pipeline());
  EXPECT_EQ(pushed.push_stages, VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT));
  EXPECT_EQ(pushed.push_offset, 0u);
  ASSERT_EQ(pushed.push_bytes.size(), 96u);
  // Execute builds its block anew. Nothing the providers read has changed since the first one, so
  // the bytes must be equal.
  EXPECT_EQ(std::memcmp(pushed.push_bytes.data(), bytes, 96), 0);

  // Providers are called in the order parameters, frame, directional, point, spot.
  std::vector<std::string> calls;
  // Built by hand because make_pass connects its own providers, while these log each call.
  graphics::LightingPass ordered(
      camera_buffer_, environment_, irradiance_, brdf_lut_, average_luminance_, view_proj_buffer_, directional_buffer_,
      point_buffer_, spot_buffer_, gbuffer_1_, gbuffer_2_, gbuffer_3_, depth_, shadow_map_, scattering_, occlusion_,
      scene_lit_, tlas_, masked_surfaces_, nearest_->sampler_, linear_->sampler_, cubemap_->sampler_, &gpu_,
      [&] {
        calls.push_back("params");
        return config_;
      },
      [&] {
        calls.push_back("frame");
        return frame_;
      },
      [&] {
        calls.push_back("directional");
        return 0u;
      },
      [&] {
        calls.push_back("point");
        return 0u;
      },
      [&] {
        calls.push_back("spot");
        return 0u;
      });
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) { ordered.execute(cmd); });
  ordered.cleanup();
  // The exact list also shows that each provider runs once per execute and none runs during
  // construction.
  EXPECT_EQ(calls, (std::vector<std::string>{"params", "frame", "directional", "point", "spot"}));
}

TEST_F(LightingPassSetup, DispatchesOneGroupPer16By16TileOfSceneLit) {
  struct Case {
    uint32_t width, height;
    std::array<uint32_t, 3> groups;
  };
  // Group counts round up: 1080 / 16 = 67.5 gives 68 rows, 1921 / 16 gives 121 columns, and 20 by
  // 12 gives 2 by 1.
  for (const Case& test : {Case{1920, 1080, {120, 68, 1}}, Case{1921, 1081, {121, 68, 1}}, Case{20, 12, {2, 1, 1}}}) {
    foundation::ImageTemplate lit_template("Scene Lit");
    lit_template.set_image_size(test.width, test.height, 0);
    // The pass receives this image in its constructor, so it is swapped before make_pass. The
    // G-buffer stays 20 by 12, which shows that the counts follow "Scene Lit".
    scene_lit_ = allocator_->create_image(std::move(lit_template));
    make_pass();
    EXPECT_EQ(record_execute(gpu_, *pass_).groups, test.groups) << test.width << " by " << test.height;
    pass_->cleanup();
  }
}

TEST_F(LightingPassSetup, ANullStructureInstanceIsRefused) {
  tlas_.reset();
  // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too.
  try {
    make_pass();
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "AccelerationStructure cannot be null");
  }
}

TEST_F(LightingPassSetup, AnEmptyProviderThrowsTheStandardException) {
  graphics::LightingPass pass(camera_buffer_, environment_, irradiance_, brdf_lut_, average_luminance_,
                              view_proj_buffer_, directional_buffer_, point_buffer_, spot_buffer_, gbuffer_1_,
                              gbuffer_2_, gbuffer_3_, depth_, shadow_map_, scattering_, occlusion_, scene_lit_, tlas_,
                              masked_surfaces_, nearest_->sampler_, linear_->sampler_, cubemap_->sampler_, &gpu_, {},
                              {}, {}, {}, {});
  // Construction accepts the five empty functions; the exception comes from std::function when
  // push_block first calls one.
  EXPECT_THROW(pass.push_block(), std::bad_function_call);
  pass.cleanup();
}

// Without ray tracing the device has no acceleration structures: the pass
// declares no structure binding and records its plain shader.
class LightingPassWithoutRayTracing : public testing::LightingFixture {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp, and configure reads the flag
  // when the engine configuration is made. The test body would be too late.
  LightingPassWithoutRayTracing() { ray_tracing_ = false; }
};

TEST_F(LightingPassWithoutRayTracing, BuildsAndLightsWithoutAStructureBinding) {
  point_lights_.push_back({{1.0f, 1.0f, 1.0f}, 4.0f, {0.5f, 0.5f, 2.5f}, 10.0f});
  write_lights();
  make_pass();
  for (const auto& binding : pass_->get_resources(ResourceUsage::Read)) {
    EXPECT_NE(binding.descriptor_type, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
  }
  EXPECT_FALSE(pass_->traces_shadow_rays());

  const auto pixels = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Leaves out the diagonals where x + y is 0, 7, 14, 21 or 28; their values are not checked
      // here.
      if ((x + y) % 7 == 0) continue;
      const auto s = stored_surface(x, y);
      const glm::vec3 p = world_position(x, y, plane_depth());
      // The sum has no separate term for directional light, image-based light or fog, so the
      // fixture's starting inputs must add none of them.
      const glm::vec3 expected = testing::reference_emitted(s) + testing::reference_point(s, p, view_vector(p), point_lights_[0]);
      expect_near(pixels[y * kWidth + x], glm::vec4(expected, 1.0f), x, y);
    }
  }
}

TEST_F(LightingPassWithoutRayTracing, ANullStructureInstanceIsStillRefused) {
  tlas_.reset();
  // The constructor's null check applies even though this device gets no structure binding, so
  // callers must pass an instance either way.
  EXPECT_THROW(make_pass(), std::invalid_argument);
}

}  // namespace
}  // namespace velmora
