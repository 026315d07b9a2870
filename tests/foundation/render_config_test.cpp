/*
 * Pins the default values of the render configuration. The blocks pushed to shaders are compared
 * byte by byte as 32-bit words, so a moved field, a changed size or non-zero padding shows as well
 * as a changed number. The settings outside those blocks are compared field by field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "foundation/render_config.hpp"

namespace velmora::foundation {
namespace {

// One 32-bit word of a pushed block: a float, an integer or a flag byte with three zero bytes.
using Word = std::variant<float, int32_t>;

// Takes the block as raw memory and reports a mismatch with its word index and byte offset: word 3
// starts at byte 12.
template <typename Block>
void expect_words(const Block& block, const std::vector<Word>& words) {
  // Fatal, since the loop would read past the block if the list were longer than it. Five words
  // for the grid block mean 20 bytes.
  ASSERT_EQ(sizeof(Block), words.size() * 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  for (size_t i = 0; i < words.size(); ++i) {
    uint8_t expected[4];
    // Both alternatives are four bytes wide, so one copy serves either. Zero has the same bits as
    // a float and as an integer.
    std::visit([&](auto v) { std::memcpy(expected, &v, 4); }, words[i]);
    EXPECT_EQ(std::memcmp(bytes + 4 * i, expected, 4), 0) << "word " << i << " (byte offset " << 4 * i << ")";
  }
}

TEST(RenderConfig, EveryPushedBlockHoldsItsDefaultsWithZeroPadding) {
  const RenderConfig config;
  {
    SCOPED_TRACE("skybox");
    expect_words(config.skybox, {5.5e-6f, 1.3e-5f, 2.24e-5f, 0, 6.5e-4f, 1.5e-3f, 1.0e-4f, 0, 2.0e-5f, 2.0e-5f,
                                 1.0e-5f, 0});
  }
  {
    SCOPED_TRACE("ssao");
    expect_words(config.ssao, {0, 0.75f, 0.008f, 0.1f, 1000.0f, 0.4f, 0.95f, 5.0f});
  }
  {
    SCOPED_TRACE("hdr");
    expect_words(config.hdr, {1.0f, 1.35f, 0.01f, 1.0f, 0.048f, 0.068f, 0.16f, 0.0f, 1.0f, 0.701f, 0.283f, 1.0f,
                              1.0f, 0.995f, 0.954f, 1.0f, 0, 4, 1.5f, 1.0f, 100.0f, 1.0f, 2.0f, 0.0f, 1.0f, 1.1f});
  }
  {
    SCOPED_TRACE("luminance");
    expect_words(config.luminance, {-10.0f, -2.0f, 8.0f, 0.125f, 0.1f, 1170000.0f, 1300.0f, 900.0f});
  }
  {
    SCOPED_TRACE("lighting");
    // Sixteen zero floats followed by eight zero integers make 24 words, so the block must be 96
    // bytes.
    std::vector<Word> words(16, 0.0f);
    for (int32_t v : {0, 0, 0, 0, 0, 0, 0, 0}) words.emplace_back(v);
    expect_words(config.lighting, words);
  }
  {
    SCOPED_TRACE("volumetric");
    expect_words(config.volumetric, {0.0f, 0.0f, 0.0f, 0.07f, 0.1f, 0, 1.0f, 1.0f, 3.5f, 0.4f, -1200.0f, 0.0f,
                                     -600.0f, 0.3f, 1, 150.0f, 500.0f, 200.0f, 0.01f, 0.05f, 3});
  }
  {
    SCOPED_TRACE("grid");
    expect_words(config.grid, {0.065f, 0.015f, 0.08f, 1.33f, 5.0f});
  }
}

TEST(RenderConfig, EditorSettingsStartAtTheirDefaults) {
  const RenderConfig config;
  EXPECT_TRUE(config.always_opaque);
  EXPECT_FALSE(config.view_aabbs);
  EXPECT_FALSE(config.view_mesh_bounds);
  EXPECT_TRUE(config.enable_ssao);
  EXPECT_EQ(config.ssao_quality, 1);
  EXPECT_FLOAT_EQ(config.blur_radius, 5.0f);
  EXPECT_FLOAT_EQ(config.blur_depth_threshold, 0.1f);
  EXPECT_TRUE(config.enable_hdr);
  EXPECT_EQ(config.bloom_quality, 3);
}

}  // namespace
}  // namespace velmora::foundation
