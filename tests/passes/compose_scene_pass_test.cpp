/*
 * Checks that the compose pass picks, pixel by pixel, between a lit image and a sky image by the
 * sky's alpha. The fixture supplies the graph, device and readback: the images and the pass are
 * registered, the graph is compiled, both inputs are uploaded, and one frame runs before the
 * output is read. The texel arrays that fill the inputs also serve as the expected values.
 */
#include "graphics/passes/compose_scene_pass.hpp"

#include <gtest/gtest.h>

#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::ResourceUsage;

// Not a multiple of the 16 by 16 tile, so the last tiles are partly outside.
constexpr uint32_t kWidth = 21;
// Rounded up, the image needs 2 by 1 tiles; rounding down would give 13 / 16 = 0 rows and leave
// the output unwritten.
constexpr uint32_t kHeight = 13;

class ComposeScenePassTest : public testing::PassFixture {};

TEST_F(ComposeScenePassTest, TakesTheSkyWhereItWasDrawnAndTheLitSceneElsewhere) {
  const auto lit = add_input_image("Scene Lit", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
  const auto sky = add_input_image("Scene Skybox", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
  const auto composed = add_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
  ::testing::internal::CaptureStdout();
  // Standard output is captured just around the construction, so the comparison below sees the
  // pass's own message and nothing else.
  const auto pass = graph_->add_pass<graphics::ComposeScenePass>(lit, sky, composed, &gpu_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compiling Render Pass: Compose Scene Pass\n");
  compile();

  // Lit: a gradient of HDR values; sky: drawn (alpha 1) on a diagonal band, cleared elsewhere.
  std::vector<float> lit_texels;
  std::vector<float> sky_texels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Red reaches 5 and green 6, so a clamp to 1 would show. Alpha 0.75 differs from the 1
      // expected in the output, so copying the lit alpha would fail.
      lit_texels.insert(lit_texels.end(), {0.25f * x, 0.5f * y, 3.0f, 0.75f});
      const bool drawn = (x + y) % 3 == 0;
      if (drawn) {
        sky_texels.insert(sky_texels.end(), {0.125f, 0.0625f * x, 8.0f + y, 1.0f});
      } else {
        sky_texels.insert(sky_texels.end(), {0.0f, 0.0f, 0.0f, 0.0f});
      }
    }
  }
  testing::write_image(gpu_, *allocator_, *lit, testing::half_texels(lit_texels));
  testing::write_image(gpu_, *allocator_, *sky, testing::half_texels(sky_texels));
  run_frame();

  const auto result = read_floats(*composed);
  ASSERT_EQ(result.size(), size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const size_t i = (size_t{y} * kWidth + x) * 4;
      const bool drawn = (x + y) % 3 == 0;
      const std::vector<float>& expected = drawn ? sky_texels : lit_texels;
      for (int c = 0; c < 3; ++c) {
        // Exact equality works because the expected value gets the same half-precision rounding as
        // the upload, and the pass must copy colour without blending.
        ASSERT_EQ(result[i + c], testing::to_half_precision(expected[i + c])) << x << ", " << y << " channel " << c;
      }
      // Output alpha is 1 for both sources, though the lit input holds 0.75.
      ASSERT_EQ(result[i + 3], 1.0f);
    }
  }
  expect_no_validation_messages();

  // Reads the two inputs, writes the output; one set, no push constants.
  EXPECT_EQ(pass->get_resources(ResourceUsage::Read).size(), 2u);
  // An assertion rather than an expectation, because the next line indexes the first element.
  ASSERT_EQ(pass->get_resources(ResourceUsage::Write).size(), 1u);
  EXPECT_EQ(pass->get_resources(ResourceUsage::Write)[0].resource, composed);
  EXPECT_EQ(pass->pass_pipeline().descriptor_set_layouts().size(), 1u);
  EXPECT_EQ(pass->get_descriptor_buffers().size(), 1u);
}

}  // namespace
}  // namespace velmora
