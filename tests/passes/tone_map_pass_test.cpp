#include "graphics/passes/tone_map_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <vector>

#include "foundation/pre_exposure.hpp"
#include "support/pass_fixture.hpp"
#include "support/srgb.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::HdrParams;
using glm::vec3;

constexpr uint32_t kWidth = 19;
constexpr uint32_t kHeight = 11;

// The tone mapping computed on the CPU from the published forms of each operator.
struct ToneMapReference {
  HdrParams hdr;

  static float luminance(vec3 c) { return glm::dot(c, vec3(0.2126f, 0.7152f, 0.0722f)); }

  // Standard output sensitivity: the metered average luminance is exposed to
  // middle grey, 0.18, and camera settings shift that by their stops.
  float exposure(float average) const {
    if (!(average > 0.0f)) average = 0.18f;  // nothing measured yet
    const double stops =
        std::log2(double{hdr.aperture} * hdr.aperture / hdr.shutter * 100.0 / hdr.iso) - 2.0 - hdr.ev_compensation;
    return static_cast<float>(hdr.exposure * hdr.hdr_factor * 0.18 / average / std::exp2(stops));
  }

  // IEC 61966-2-1.
  static float srgb(float linear) {
    linear = std::clamp(linear, 0.0f, 1.0f);
    return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  }

  static vec3 hable(vec3 x) {
    const float A = 0.15f, B = 0.50f, C = 0.10f, D = 0.20f, E = 0.02f, F = 0.30f;
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
  }

  vec3 operate(vec3 c) const {
    switch (hdr.tone_mapping_option) {
      case 0: {
        const float l = luminance(c);
        if (l <= 0.0f) return vec3(0.0f);
        return c * ((1.0f + l / (hdr.max_white * hdr.max_white)) / (1.0f + l));
      }
      case 1: return hable(2.0f * c) / hable(vec3(11.2f));
      case 2: {
        c *= 0.6f;
        return glm::clamp(c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
      }
      case 3: {
        const glm::mat3 input = glm::transpose(
            glm::mat3(0.59719f, 0.35458f, 0.04823f, 0.07600f, 0.90834f, 0.01566f, 0.02840f, 0.13383f, 0.83777f));
        const glm::mat3 output = glm::transpose(
            glm::mat3(1.60475f, -0.53108f, -0.07367f, -0.10208f, 1.10813f, -0.00605f, -0.00327f, -0.07276f, 1.07602f));
        vec3 v = input * c;
        v = (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
        return glm::clamp(output * v, 0.0f, 1.0f);
      }
      default: {
        const glm::mat3 inset(0.842479062253094f, 0.0423282422610123f, 0.0423756549057051f, 0.0784335999999992f,
                              0.878468636469772f, 0.0784336f, 0.0792237451477643f, 0.0791661274605434f,
                              0.879142973793104f);
        const glm::mat3 outset(1.19687900512017f, -0.0528968517574562f, -0.0529716355144438f, -0.0980208811401368f,
                               1.15190312990417f, -0.0980434501171241f, -0.0990297440797205f, -0.0989611768448433f,
                               1.15107367264116f);
        const float min_ev = -12.47393f;
        const float max_ev = 4.026069f;
        vec3 x = inset * c;
        for (int i = 0; i < 3; ++i) {
          x[i] = (std::clamp(std::log2(std::max(x[i], 1e-10f)), min_ev, max_ev) - min_ev) / (max_ev - min_ev);
          const float t = x[i];
          x[i] = 15.5f * std::pow(t, 6.0f) - 40.14f * std::pow(t, 5.0f) + 31.96f * std::pow(t, 4.0f) -
                 6.868f * t * t * t + 0.4298f * t * t + 0.1191f * t - 0.00232f;
        }
        x = outset * x;
        for (int i = 0; i < 3; ++i) x[i] = std::pow(std::max(x[i], 0.0f), 2.2f);
        return x;
      }
    }
  }

  // Each wheel: its master amount w plus a fifth of its colour's offset from its own grey.
  static vec3 wheel(glm::vec4 w) { return vec3(w.w) + (vec3(w) - luminance(vec3(w))) * 0.2f; }

  // Contrast as powers of the distances from black below middle grey and
  // from white above it, with the slope `contrast` at middle grey; past white
  // the colour passes.
  vec3 contrast(vec3 c) const {
    for (int i = 0; i < 3; ++i) {
      const double x = std::max(c[i], 0.0f);
      const double k = hdr.contrast;
      c[i] = static_cast<float>(x <= 0.18 ? 0.18 * std::pow(x / 0.18, k)
                                          : (x >= 1.0 ? x : 1.0 - 0.82 * std::pow((1.0 - x) / 0.82, k)));
    }
    return c;
  }

  vec3 grade(vec3 c, uint32_t px, uint32_t py) const {
    // The lift's master raises black along c + w (1 - c); its tint shades the
    // shadows by tint (1 - c), fading to nothing at black by c / (c + toe),
    // the toe 0.01 or the tint's size if larger.
    const vec3 tint = wheel(glm::vec4(vec3(hdr.lift), 0.0f));
    const vec3 gamma = glm::max(wheel(hdr.gamma), vec3(1e-3f));
    const vec3 gain = wheel(hdr.gain);
    for (int i = 0; i < 3; ++i) {
      const float toe = std::max(0.01f, std::abs(tint[i]));
      const float lifted = c[i] + hdr.lift.w * (1.0f - c[i]) + tint[i] * (1.0f - c[i]) * c[i] / (c[i] + toe);
      c[i] = std::pow(std::max(gain[i] * lifted, 0.0f), 1.0f / gamma[i]);
    }
    const float l = luminance(c);
    c = glm::max(vec3(l) + (c - vec3(l)) * hdr.saturation, vec3(0.0f));
    c = contrast(c);
    const glm::vec2 uv((px + 0.5f) / kWidth, (py + 0.5f) / kHeight);
    const float d = glm::length(uv - 0.5f);
    float vignette = d < hdr.vignette_radius ? 1.0f : 0.0f;
    if (hdr.vignette_softness > 0.0f) {
      vignette = 1.0f - glm::smoothstep(hdr.vignette_radius - hdr.vignette_softness, hdr.vignette_radius, d);
    }
    c = glm::clamp(c * vignette, 0.0f, 1.0f);
    return {srgb(c.r), srgb(c.g), srgb(c.b)};
  }

  vec3 operator()(vec3 hdr_colour, float average, uint32_t px, uint32_t py) const {
    const vec3 exposed = glm::max(hdr_colour, vec3(0.0f)) * exposure(average);
    return grade(glm::clamp(operate(exposed), 0.0f, 1.0f), px, py);
  }
};

// Grading that leaves the operator's output as it is.
HdrParams neutral(int32_t option) {
  HdrParams hdr;
  hdr.tone_mapping_option = option;
  hdr.lift = {0, 0, 0, 0};
  hdr.gamma = {1, 1, 1, 1};
  hdr.gain = {1, 1, 1, 1};
  hdr.contrast = 1.0f;
  hdr.vignette_radius = 2.0f;
  hdr.vignette_softness = 0.0f;
  return hdr;
}

struct ToneMapCase {
  const char* name;
  HdrParams hdr;
  float average_luminance;
};

std::vector<ToneMapCase> cases() {
  std::vector<ToneMapCase> result;
  const char* operators[] = {"Reinhard Extended", "Uncharted 2", "ACES approximation", "ACES fitted", "AGX"};
  for (int32_t option = 0; option < 5; ++option) result.push_back({operators[option], neutral(option), 0.18f});
  // The defaults: AgX with the default grading and vignette.
  result.push_back({"defaults", HdrParams{}, 0.05f});
  // Camera settings two stops brighter, compensation, every grading step and a hard vignette.
  HdrParams graded = neutral(0);
  graded.max_white = 4.0f;
  graded.exposure = 0.7f;
  graded.iso = 400.0f;
  graded.shutter = 0.5f;
  graded.aperture = 1.4f;
  graded.ev_compensation = -1.5f;
  graded.lift = {0.05f, 0.0f, 0.1f, 0.02f};
  graded.gamma = {1.2f, 0.9f, 0.5f, 1.1f};
  graded.gain = {0.9f, 1.0f, 1.1f, 0.95f};
  graded.saturation = 1.6f;
  graded.contrast = 1.3f;
  graded.vignette_radius = 0.45f;
  graded.vignette_softness = 0.0f;
  result.push_back({"camera and grading", graded, 1.7f});
  HdrParams soft = neutral(3);
  soft.saturation = 0.2f;
  soft.vignette_radius = 0.6f;
  soft.vignette_softness = 0.4f;
  result.push_back({"soft vignette", soft, 0.01f});
  // The first frame, before any measurement, is exposed as a middle-grey scene.
  result.push_back({"no measurement yet", neutral(2), 0.0f});
  return result;
}

class ToneMapPassTest : public testing::PassFixture {
 protected:
  // Tone-maps one row of HDR colours with the given metered average and block.
  // With `encode` off, as for an sRGB swapchain image, the values stay linear.
  std::vector<vec3> tone_map_row(const std::vector<vec3>& colours, float average, const HdrParams& hdr,
                                 bool encode = true) {
    const auto width = static_cast<uint32_t>(colours.size());
    const auto composed = add_input_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {width, 1, 1});
    const auto final_image = add_image("Scene Final", VK_FORMAT_R16G16B16A16_SFLOAT, {width, 1, 1});
    const auto average_image = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
    graph_->add_pass<graphics::ToneMapPass>(composed, final_image, average_image, &gpu_, [hdr] { return hdr; },
                                            [encode] { return encode; });
    compile();
    // Stored as the lighting stores it, pre-exposed for the kept average.
    const float pre_exposure = foundation::pre_exposure(testing::to_half_precision(average));
    std::vector<float> texels;
    for (const vec3 c : colours) {
      const vec3 stored = c * pre_exposure;
      texels.insert(texels.end(), {stored.r, stored.g, stored.b, 1.0f});
    }
    testing::write_image(gpu_, *allocator_, *composed, testing::half_texels(texels));
    testing::write_image(gpu_, *allocator_, *average_image, testing::half_texels({average}));
    run_frame();
    const auto result = read_floats(*final_image);
    std::vector<vec3> row;
    for (size_t i = 0; i < colours.size(); ++i) row.emplace_back(result[i * 4], result[i * 4 + 1], result[i * 4 + 2]);
    return row;
  }
};

// Grey levels from 2^-12 to 2^8 times the metered average, a sixteenth of a stop apart.
std::vector<vec3> grey_ramp(float average) {
  std::vector<vec3> ramp;
  for (int step = 0; step <= 20 * 16; ++step) ramp.emplace_back(average * std::exp2(-12.0f + float(step) / 16.0f));
  return ramp;
}

// Every operator, plain and with the default grading: finite, within [0, 1],
// and never darker for a brighter input, channel by channel.
TEST_F(ToneMapPassTest, EveryOperatorIsFiniteBoundedAndNonDecreasingOverALuminanceRamp) {
  constexpr float kAverage = 0.05f;
  const auto ramp = grey_ramp(kAverage);
  std::vector<std::pair<std::string, HdrParams>> blocks;
  for (int32_t option = 0; option < 5; ++option) {
    blocks.emplace_back("operator " + std::to_string(option), neutral(option));
    HdrParams graded;
    graded.tone_mapping_option = option;
    blocks.emplace_back("operator " + std::to_string(option) + " with the default grading", graded);
  }
  for (const auto& [name, hdr] : blocks) {
    SCOPED_TRACE(name);
    const auto row = tone_map_row(ramp, kAverage, hdr);
    for (size_t i = 0; i < row.size(); ++i) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(std::isfinite(row[i][c])) << "step " << i;
        ASSERT_GE(row[i][c], 0.0f) << "step " << i;
        ASSERT_LE(row[i][c], 1.0f) << "step " << i;
        // Half-float storage may round a flat stretch down by one step.
        if (i > 0) {
          ASSERT_GE(row[i][c], row[i - 1][c] - 1e-3f) << "step " << i << " channel " << c;
        }
      }
    }
    // The ramp spans the display: black at the bottom, bright at the top.
    EXPECT_LT(row.front().g, 0.05f);
    EXPECT_GT(row.back().g, 0.8f);
    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  }
  expect_no_validation_messages();
}

// A surface at the metered average is exposed to middle grey, and the display
// shows middle grey where the sRGB encoding puts 0.18: 0.46, not the 0.18 a
// linear store would show. The operators bend the curve a little, each its own
// way, so the tolerance holds them all and still tells 0.46 from 0.18.
TEST_F(ToneMapPassTest, MiddleGreyLandsWhereTheSrgbEncodingPutsIt) {
  const float encoded_middle_grey = 1.055f * std::pow(0.18f, 1.0f / 2.4f) - 0.055f;
  ASSERT_NEAR(encoded_middle_grey, 0.4614f, 1e-4f);
  for (const float average : {0.004f, 0.18f, 3.0f}) {
    for (int32_t option = 0; option < 5; ++option) {
      SCOPED_TRACE("operator " + std::to_string(option) + ", average " + std::to_string(average));
      const auto row = tone_map_row({vec3(average)}, average, neutral(option));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(row[0][c], encoded_middle_grey, 0.11f);
      graph_->cleanup();
      graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    }
  }
  expect_no_validation_messages();
}

// An sRGB swapchain image encodes what the blit writes into it, so for one the
// tone map leaves its display values linear: the sRGB decoding of what it
// writes for a UNORM image, channel by channel, for every operator with the
// default grading, over a ramp of greys and colours.
TEST_F(ToneMapPassTest, ForAnSrgbSwapchainTheDisplayValuesAreWrittenLinear) {
  constexpr float kAverage = 0.05f;
  std::vector<vec3> colours = grey_ramp(kAverage);
  for (size_t i = 0; i < colours.size(); i += 4) colours[i] *= vec3(1.0f, 0.4f, 0.1f);
  for (int32_t option = 0; option < 5; ++option) {
    SCOPED_TRACE("operator " + std::to_string(option));
    HdrParams hdr;
    hdr.tone_mapping_option = option;
    const auto encoded = tone_map_row(colours, kAverage, hdr, /*encode=*/true);
    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    const auto linear = tone_map_row(colours, kAverage, hdr, /*encode=*/false);
    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    int mid_tones = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      for (int c = 0; c < 3; ++c) {
        const double decoded = testing::srgb_to_linear(encoded[i][c]);
        // Half floats hold the encoded value to 2^-11 of itself; the decoding's slope is at most 2.4 / 1.055.
        ASSERT_NEAR(linear[i][c], decoded, 1e-4 + 3e-3 * decoded) << "step " << i << " channel " << c;
        mid_tones += encoded[i][c] > 0.3f && encoded[i][c] < 0.7f ? 1 : 0;
      }
    }
    EXPECT_GT(mid_tones, 30) << "where encoding and not encoding differ most";
  }
  expect_no_validation_messages();
}

// The default lift, gamma and gain blocks read as colour wheels grade gently:
// a neutral grey ramp keeps its hue, its channels within 10 % of each other
// wherever the picture is not black (near black, within a tenth of the range).
TEST_F(ToneMapPassTest, TheDefaultGradingKeepsAGreyRampGrey) {
  constexpr float kAverage = 0.05f;
  const auto ramp = grey_ramp(kAverage);
  const auto row = tone_map_row(ramp, kAverage, HdrParams{});
  int compared = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    const float high = std::max({row[i].r, row[i].g, row[i].b});
    const float low = std::min({row[i].r, row[i].g, row[i].b});
    ASSERT_LE(high - low, 0.1f) << "step " << i << ": " << row[i].r << ", " << row[i].g << ", " << row[i].b;
    if (high < 0.2f) continue;
    ASSERT_LE(high - low, 0.1f * high) << "step " << i << ": " << row[i].r << ", " << row[i].g << ", " << row[i].b;
    ++compared;
  }
  EXPECT_GT(compared, 100);
  // Middle grey stays near the middle of the display.
  const vec3 middle = row[12 * 16];
  EXPECT_NEAR(ToneMapReference::luminance(middle), 0.46f, 0.1f);
  expect_no_validation_messages();
}

// A grey ramp from black to far beyond white, a sixteenth of a stop a step:
// with neutral grading every operator keeps it grey (equal channels), black
// at black, and rising; with the default grading, whose lift tints the
// shadows blue, no channel is cut where the operator left any light, and each
// channel still rises.
TEST_F(ToneMapPassTest, AGreyRampFromBlackToWhiteStaysGreyRisesAndKeepsEveryChannel) {
  constexpr float kAverage = 0.05f;
  std::vector<vec3> ramp = {vec3(0.0f)};
  for (int step = 0; step <= 24 * 16; ++step) ramp.emplace_back(kAverage * std::exp2(-16.0f + float(step) / 16.0f));
  for (int32_t option = 0; option < 5; ++option) {
    SCOPED_TRACE("operator " + std::to_string(option));
    const auto plain = tone_map_row(ramp, kAverage, neutral(option));
    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    HdrParams defaults;
    defaults.tone_mapping_option = option;
    const auto graded = tone_map_row(ramp, kAverage, defaults);
    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());

    EXPECT_EQ(plain.front(), vec3(0.0f)) << "black stays black";
    size_t lit_steps = 0;
    for (size_t i = 0; i < ramp.size(); ++i) {
      const float high = std::max({plain[i].r, plain[i].g, plain[i].b});
      const float low = std::min({plain[i].r, plain[i].g, plain[i].b});
      ASSERT_LE(high - low, 1e-3f + 4e-3f * high)
          << "step " << i << ": " << plain[i].r << ", " << plain[i].g << ", " << plain[i].b;
      // Half-float storage may round a flat stretch down by one step.
      for (int c = 0; c < 3 && i > 0; ++c) {
        ASSERT_GE(plain[i][c], plain[i - 1][c] - 1e-3f) << "step " << i << " channel " << c;
        ASSERT_GE(graded[i][c], graded[i - 1][c] - 1e-3f) << "step " << i << " channel " << c;
      }
      if (low <= 0.0f) continue;
      ++lit_steps;
      for (int c = 0; c < 3; ++c) {
        ASSERT_GT(graded[i][c], 0.0f) << "step " << i << " channel " << c << " of " << graded[i].r << ", "
                                      << graded[i].g << ", " << graded[i].b;
      }
    }
    EXPECT_GT(lit_steps, ramp.size() / 2);
    EXPECT_GT(plain.back().g, 0.9f) << "the ramp ends at white";
    // One stop below middle grey shows distinctly darker.
    const size_t at_average = 16 * 16 + 1;
    EXPECT_GT(plain[at_average].g, plain[at_average - 16].g + 0.05f) << "the ramp rises through middle grey";
  }
  expect_no_validation_messages();
}

TEST_F(ToneMapPassTest, EachOperatorAndGradingStepMatchesTheCpuReference) {
  const auto composed = add_input_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
  const auto final_image = add_image("Scene Final", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
  const auto average = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
  HdrParams current;
  ::testing::internal::CaptureStdout();
  const auto pass =
      graph_->add_pass<graphics::ToneMapPass>(composed, final_image, average, &gpu_, [&current] { return current; },
                                              [] { return true; });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compiling Render Pass: Tone Map Pass\n");
  compile();

  // HDR colours from deep shadow to far above white, with saturated and black pixels.
  std::vector<float> texels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const float level = std::exp2(-8.0f + 0.7f * x + 0.1f * y);
      const float hue = static_cast<float>((x + 2 * y) % 5) / 4.0f;
      if ((x * 7 + y) % 23 == 0) {
        texels.insert(texels.end(), {0.0f, 0.0f, 0.0f, 1.0f});
      } else {
        texels.insert(texels.end(), {level, level * hue, level * (1.0f - hue), 1.0f});
      }
    }
  }
  for (const ToneMapCase& test : cases()) {
    SCOPED_TRACE(test.name);
    const auto average_bytes = testing::half_texels({test.average_luminance});
    testing::write_image(gpu_, *allocator_, *average, average_bytes);
    const float average_stored = testing::to_half_precision(test.average_luminance);
    // The composed image holds the colours pre-exposed for the kept average;
    // the reference starts from the luminance the stored halves stand for.
    const float pre_exposure = foundation::pre_exposure(average_stored);
    std::vector<float> pre_exposed = texels;
    for (size_t i = 0; i < pre_exposed.size(); ++i) pre_exposed[i] *= i % 4 == 3 ? 1.0f : pre_exposure;
    const auto stored = testing::half_texels(pre_exposed);
    std::vector<float> stored_floats = testing::floats_of_half_texels(stored);
    for (size_t i = 0; i < stored_floats.size(); ++i) stored_floats[i] /= i % 4 == 3 ? 1.0f : pre_exposure;
    testing::write_image(gpu_, *allocator_, *composed, stored);
    current = test.hdr;
    run_frame();

    const ToneMapReference reference{test.hdr};
    const auto result = read_floats(*final_image);
    ASSERT_EQ(result.size(), size_t{kWidth} * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const size_t i = (size_t{y} * kWidth + x) * 4;
        const vec3 input(stored_floats[i], stored_floats[i + 1], stored_floats[i + 2]);
        const vec3 expected = reference(input, average_stored, x, y);
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(result[i + c], expected[c], 2e-3f + 4e-3f * expected[c])
              << x << ", " << y << " channel " << c << " from " << input[c];
        }
        ASSERT_EQ(result[i + 3], 1.0f);
      }
    }
  }
  expect_no_validation_messages();
  EXPECT_EQ(pass->get_resources(foundation::ResourceUsage::Read).size(), 2u);
}

}  // namespace
}  // namespace velmora
