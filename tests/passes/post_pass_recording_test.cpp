// What the sky-to-display passes record for full-size targets, with the
// dispatches kept back: the workgroup grids and the pushed luminance block.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/passes/compose_scene_pass.hpp"
#include "graphics/passes/luminance_average_pass.hpp"
#include "graphics/passes/luminance_histogram_pass.hpp"
#include "graphics/passes/tone_map_pass.hpp"
#include "support/pass_fixture.hpp"
#include "support/vulkan_hook.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::LuminanceParams;

// Runs single compute passes against replaced Vulkan entry points and checks the arguments they
// hand over, so no shader has to produce an image. PostPassRecording::record points a file-level
// pointer at a local Recorded, installs the hooks, executes the pass into an immediately submitted
// command buffer and returns the filled record by value. The hooks find their target only through
// that pointer, so a pass under test must execute inside record. The tests then compare workgroup
// counts directly and decode the push bytes, through luminance_of where the block is a
// LuminanceParams.
struct Recorded {
  std::vector<unsigned char> push_bytes;
  std::array<uint32_t, 3> groups{};
  int dispatches = 0;
};
// The hooks are plain function pointers and cannot capture, so their target lives here. It is null
// outside record, and a hooked call made then would dereference null.
Recorded* recorded = nullptr;
PFN_vkCmdPushConstants forward_push = nullptr;

void record_push(VkCommandBuffer cmd, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                 uint32_t size, const void* values) {
  const auto* bytes = static_cast<const unsigned char*>(values);
  // Copied during the call, since Vulkan does not require the caller's memory to outlive it. The
  // assignment replaces earlier bytes and drops the offset, so only the last push of a pass is
  // kept.
  recorded->push_bytes.assign(bytes, bytes + size);
  forward_push(cmd, layout, stages, offset, size, values);
}
// Nothing is forwarded, so the GPU does no work for the dispatch and the output images keep their
// contents.
void record_dispatch(VkCommandBuffer, uint32_t x, uint32_t y, uint32_t z) {
  recorded->groups = {x, y, z};
  ++recorded->dispatches;
}

class PostPassRecording : public testing::PassFixture {
 protected:
  Recorded record(graphics::RenderPass& pass) {
    Recorded result;
    recorded = &result;
    testing::ScopedVulkanHook push_hook(vkCmdPushConstants, record_push);
    testing::ScopedVulkanHook dispatch_hook(vkCmdDispatch, record_dispatch);
    // Has to be set before the submit below, because record_push calls through it.
    forward_push = push_hook.original();
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { pass.execute(cmd); });
    // Cleared before result goes out of scope, so the pointer never dangles.
    recorded = nullptr;
    return result;
  }

  static LuminanceParams luminance_of(const Recorded& result) {
    LuminanceParams params;
    EXPECT_EQ(result.push_bytes.size(), sizeof(params));
    // The size check above does not stop the test, so the copy is bounded by the shorter length.
    // After a short push the remaining fields keep their initial values.
    std::memcpy(&params, result.push_bytes.data(), std::min(result.push_bytes.size(), sizeof(params)));
    return params;
  }
};

struct SizeCase {
  uint32_t width, height;
  std::array<uint32_t, 3> groups;
  float pixels;
};

TEST_F(PostPassRecording, HistogramPushesTheImagesPixelCountAndSizeAndCoversItInTiles) {
  ::testing::internal::CaptureStdout();
  // Partial tiles round up: 1300 / 16 = 81.25 gives 82 groups and 900 / 16 = 56.25 gives 57. The
  // 17 by 1 image needs a second group for a single column.
  for (const SizeCase& size : {SizeCase{1300, 900, {82, 57, 1}, 1170000.0f},
                               SizeCase{1920, 1080, {120, 68, 1}, 2073600.0f}, SizeCase{17, 1, {2, 1, 1}, 17.0f}}) {
    SCOPED_TRACE(size.width);
    const auto composed =
        add_input_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {size.width, size.height, 1});
    const auto histogram = add_buffer("Luminance Histogram Buffer", VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 1024);
    LuminanceParams configured;
    configured.time_coeff = 0.25f;
    const auto average = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
    graphics::LuminanceHistogramPass pass(composed, histogram, average, nearest_->sampler_, &gpu_,
                                          [&configured] { return configured; });
    const Recorded result = record(pass);
    pass.cleanup();
    EXPECT_EQ(result.groups, size.groups);
    const LuminanceParams pushed = luminance_of(result);
    // Exact comparison works because the largest count, 1920 * 1080 = 2073600, is below 2^24, up
    // to which a float holds every integer.
    EXPECT_EQ(pushed.num_pixels, size.pixels);
    EXPECT_EQ(pushed.width, static_cast<float>(size.width));
    EXPECT_EQ(pushed.height, static_cast<float>(size.height));
    // The rest of the block as configured.
    EXPECT_EQ(pushed.min_log_lum, configured.min_log_lum);
    EXPECT_EQ(pushed.inv_log_lum_range, configured.inv_log_lum_range);
    EXPECT_EQ(pushed.time_coeff, 0.25f);
  }
  ::testing::internal::GetCapturedStdout();
  expect_no_validation_messages();
}

TEST_F(PostPassRecording, AveragePushesTheConfiguredBlockToOneWorkgroup) {
  const auto average = add_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
  const auto histogram = add_buffer("Luminance Histogram Buffer", VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 1024);
  LuminanceParams configured;
  configured.time_coeff = 0.04f;
  ::testing::internal::CaptureStdout();
  graphics::LuminanceAveragePass pass(average, histogram, &gpu_, [&configured] { return configured; });
  ::testing::internal::GetCapturedStdout();
  const Recorded result = record(pass);
  pass.cleanup();
  EXPECT_EQ(result.groups, (std::array<uint32_t, 3>{1, 1, 1}));
  const LuminanceParams pushed = luminance_of(result);
  // Comparing all bytes also shows that this pass leaves the pixel count and size as configured,
  // whereas the histogram pass fills them in from its image.
  EXPECT_EQ(std::memcmp(&pushed, &configured, sizeof(pushed)), 0);
  expect_no_validation_messages();
}

TEST_F(PostPassRecording, ComposeAndToneMapCoverAFullHdTargetIn16By16Tiles) {
  const auto lit = add_input_image("Scene Lit", VK_FORMAT_R16G16B16A16_SFLOAT, {1920, 1080, 1});
  const auto sky = add_input_image("Scene Skybox", VK_FORMAT_R16G16B16A16_SFLOAT, {1920, 1080, 1});
  const auto composed = add_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {1920, 1080, 1});
  const auto final_image = add_image("Scene Final", VK_FORMAT_R16G16B16A16_SFLOAT, {1920, 1080, 1});
  const auto average = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
  foundation::HdrParams hdr;
  hdr.tone_mapping_option = 2;
  ::testing::internal::CaptureStdout();
  graphics::ComposeScenePass compose(lit, sky, composed, &gpu_);
  graphics::ToneMapPass tone_map(composed, final_image, average, &gpu_, [&hdr] { return hdr; }, [] { return false; });
  ::testing::internal::GetCapturedStdout();

  const Recorded composed_record = record(compose);
  // 1920 / 16 = 120 exactly, while 1080 / 16 = 67.5 rounds up to 68.
  EXPECT_EQ(composed_record.groups, (std::array<uint32_t, 3>{120, 68, 1}));
  EXPECT_TRUE(composed_record.push_bytes.empty()) << "no push constants";
  const Recorded tone_record = record(tone_map);
  EXPECT_EQ(tone_record.groups, (std::array<uint32_t, 3>{120, 68, 1}));
  // The grading block, then the encoding flag, off for an sRGB swapchain.
  ASSERT_EQ(tone_record.push_bytes.size(), sizeof(graphics::ToneMapPass::Push));
  // Comparing from the first byte requires the HdrParams block to sit at offset 0 of Push.
  EXPECT_EQ(std::memcmp(tone_record.push_bytes.data(), &hdr, sizeof(hdr)), 0);
  // Starts at 1 so that the expected 0 can only come from the pushed bytes.
  uint32_t encode_srgb = 1;
  std::memcpy(&encode_srgb, tone_record.push_bytes.data() + offsetof(graphics::ToneMapPass::Push, encode_srgb), 4);
  EXPECT_EQ(encode_srgb, 0u);
  compose.cleanup();
  tone_map.cleanup();
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
