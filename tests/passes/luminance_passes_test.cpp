#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/pre_exposure.hpp"
#include "graphics/passes/compose_scene_pass.hpp"
#include "graphics/passes/luminance_average_pass.hpp"
#include "graphics/passes/luminance_histogram_pass.hpp"
#include "support/pass_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora {
namespace {

using foundation::LuminanceParams;
using Bins = std::array<uint32_t, 256>;

constexpr float kAdaptationRate = 1.1f;
// The meter reads its log range in this unit of luminance, so that the default
// range covers scenes lit in physical units, up to full sunlight.
constexpr float kMeteredUnit = 100000.0f;

// The histogram's bin of a colour: 0 below 2^min_log_lum, else 1..255 over the log range.
uint32_t cpu_bin(const float* rgb, const LuminanceParams& params) {
  const float luminance = (0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]) / kMeteredUnit;
  if (!(luminance >= std::exp2(params.min_log_lum))) return 0;
  const float t = (std::log2(luminance) - params.min_log_lum) * params.inv_log_lum_range;
  return static_cast<uint32_t>(std::clamp(t, 0.0f, 1.0f) * 254.0f + 1.0f);
}

// The log-average luminance of bins 1..255, at bin centres.
double cpu_average(const Bins& bins, const LuminanceParams& params) {
  double weighted = 0.0;
  double counted = 0.0;
  for (uint32_t b = 1; b < 256; ++b) {
    weighted += static_cast<double>(bins[b]) * b;
    counted += bins[b];
  }
  if (counted == 0.0) return std::exp2(params.min_log_lum) * kMeteredUnit;
  const double t = std::clamp((weighted / counted - 0.5) / 254.0, 0.0, 1.0);
  return std::exp2(t * params.log_lum_range + params.min_log_lum) * kMeteredUnit;
}

double cpu_adapt(double previous, double measured, float time_coeff) {
  return previous + (measured - previous) * (1.0 - std::exp(-double{time_coeff} * kAdaptationRate));
}

class LuminancePassesTest : public testing::PassFixture {
 protected:
  std::shared_ptr<foundation::BufferInstance> histogram_buffer() {
    auto histogram = add_buffer("Luminance Histogram Buffer", VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 1024);
    set_bins(*histogram, Bins{});
    return histogram;
  }
  void set_bins(const foundation::BufferInstance& histogram, const Bins& bins) {
    fill(histogram, bins.data(), sizeof(Bins));
  }
  Bins bins_of(const foundation::BufferInstance& histogram) {
    const auto bytes = read_buffer(histogram);
    Bins bins{};
    std::memcpy(bins.data(), bytes.data(), sizeof(Bins));
    return bins;
  }
  float average_of(const foundation::ImageInstance& average) { return read_floats(average).at(0); }
  // A "Luminance Average Value" image holding `value`, as the histogram reads it.
  std::shared_ptr<foundation::ImageInstance> average_input(float value) {
    auto average = add_input_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
    testing::write_image(gpu_, *allocator_, *average, testing::half_texels({value}));
    return average;
  }

  // The average pass alone on a fresh histogram, compiled; gives what "Compiling" printed.
  struct AverageGraph {
    std::shared_ptr<foundation::ImageInstance> average;
    std::shared_ptr<foundation::BufferInstance> histogram;
    std::string printed;
  };
  AverageGraph average_graph() {
    AverageGraph g{add_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1}), histogram_buffer(), {}};
    ::testing::internal::CaptureStdout();
    graph_->add_pass<graphics::LuminanceAveragePass>(g.average, g.histogram, &gpu_, [this] { return params_; });
    g.printed = ::testing::internal::GetCapturedStdout();
    compile();
    return g;
  }

  LuminanceParams params_;
};

TEST_F(LuminancePassesTest, HistogramCountsEveryPixelOfTheImageIntoItsLogLuminanceBin) {
  // 40 by 24: the last column and row of tiles stick out of the image.
  constexpr uint32_t kWidth = 40;
  constexpr uint32_t kHeight = 24;
  const auto composed = add_input_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
  const auto histogram = histogram_buffer();
  // The average whose pre-exposure is 1: the image holds cd/m².
  const auto average = average_input(1.0f / foundation::kPreExposureHeadroom);
  ::testing::internal::CaptureStdout();
  graph_->add_pass<graphics::LuminanceHistogramPass>(composed, histogram, average, nearest_->sampler_, &gpu_,
                                                     [this] { return params_; });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Compiling Render Pass: Luminance Histogram Pass\n");
  compile();

  // Grey levels at the centres of bins across the range, coloured pixels, pixels
  // below the minimum (black, tiny, not a number) and above the maximum.
  // Low enough that the brightest primaries stay within a half float.
  params_.min_log_lum = -20.0f;
  params_.max_log_lum = -9.0f;
  params_.log_lum_range = 11.0f;
  params_.inv_log_lum_range = 1.0f / 11.0f;
  std::vector<float> texels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t i = y * kWidth + x;
      if (i % 17 == 0) {
        texels.insert(texels.end(), {0.0f, 0.0f, 0.0f, 1.0f});
      } else if (i % 17 == 5) {
        texels.insert(texels.end(), {1e-4f, 2e-4f, 1e-4f, 1.0f});
      } else if (i % 97 == 3) {
        texels.insert(texels.end(), {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f});
      } else if (i % 13 == 1) {
        texels.insert(texels.end(), {10000.0f, 5000.0f, 20000.0f, 1.0f});
      } else {
        const float t = ((i * 37) % 254 + 0.5f) / 254.0f;
        const float level = std::exp2(params_.min_log_lum + t * params_.log_lum_range) * kMeteredUnit;
        // Grey, or one primary carrying the whole luminance through its weight.
        switch (i % 4) {
          case 0: texels.insert(texels.end(), {level, level, level, 1.0f}); break;
          case 1: texels.insert(texels.end(), {level / 0.2126f, 0.0f, 0.0f, 1.0f}); break;
          case 2: texels.insert(texels.end(), {0.0f, level / 0.7152f, 0.0f, 1.0f}); break;
          default: texels.insert(texels.end(), {0.0f, 0.0f, level / 0.0722f, 1.0f}); break;
        }
      }
    }
  }
  const auto stored = testing::half_texels(texels);
  testing::write_image(gpu_, *allocator_, *composed, stored);
  const auto values = testing::floats_of_half_texels(stored);
  Bins expected{};
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) ++expected[cpu_bin(&values[i * 4], params_)];
  ASSERT_GT(expected[0], 0u);
  ASSERT_GT(expected[255], 0u);

  // The configured window size must not matter: the pass pushes the image's.
  params_.num_pixels = 1.0f;
  params_.width = 1300.0f;
  params_.height = 900.0f;
  run_frame();
  Bins result = bins_of(*histogram);
  EXPECT_EQ(result, expected);
  uint64_t total = 0;
  for (uint32_t count : result) total += count;
  EXPECT_EQ(total, uint64_t{kWidth} * kHeight);

  // Bins accumulate until the average pass empties them.
  run_frame();
  result = bins_of(*histogram);
  for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(result[b], 2 * expected[b]) << b;
  expect_no_validation_messages();
}

// The composed image holds luminance times the pre-exposure of the average
// kept in the image: 1 / (64 average), or 1 / (64 luminance units) while
// nothing was measured (0) or the value is broken. The bins count the physical
// luminance all the same, even where it is far beyond a half float.
TEST_F(LuminancePassesTest, HistogramCountsThePhysicalLuminanceOfAPreExposedImage) {
  static_assert(foundation::kPreExposureHeadroom == 64.0f);
  constexpr uint32_t kWidth = 16;
  constexpr uint32_t kHeight = 8;
  const struct {
    float average;
    float pre_exposure;
  } cases[] = {{3000.0f, 1.0f / 192000.0f},
               {0.0f, 1.0f / 640000.0f},
               {std::numeric_limits<float>::quiet_NaN(), 1.0f / 640000.0f},
               {std::numeric_limits<float>::infinity(), 1.0f / 640000.0f}};
  for (const auto& test : cases) {
    SCOPED_TRACE("average " + std::to_string(test.average));
    const auto composed = add_input_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {kWidth, kHeight, 1});
    const auto histogram = histogram_buffer();
    const auto average = average_input(test.average);
    ::testing::internal::CaptureStdout();
    graph_->add_pass<graphics::LuminanceHistogramPass>(composed, histogram, average, nearest_->sampler_, &gpu_,
                                                       [this] { return params_; });
    ::testing::internal::GetCapturedStdout();
    compile();

    // Grey levels at bin centres over the default range, 100 to 25 000 cd/m²,
    // and above it, up to 2e6 cd/m², which a half float cannot hold.
    std::vector<float> physical;
    std::vector<float> texels;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
      const float t = ((i * 53) % 254 + 0.5f) / 254.0f;
      const float level =
          i % 9 == 4 ? 2.0e6f : std::exp2(params_.min_log_lum + t * params_.log_lum_range) * kMeteredUnit;
      physical.insert(physical.end(), {level, level, level, 1.0f});
      const float stored = level * test.pre_exposure;
      texels.insert(texels.end(), {stored, stored, stored, 1.0f});
    }
    testing::write_image(gpu_, *allocator_, *composed, testing::half_texels(texels));
    Bins expected{};
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) ++expected[cpu_bin(&physical[i * 4], params_)];
    ASSERT_GT(expected[255], 0u);
    run_frame();
    EXPECT_EQ(bins_of(*histogram), expected);

    graph_->cleanup();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  }
  expect_no_validation_messages();
}

TEST_F(LuminancePassesTest, AverageAdaptsTowardsTheHistogramByTheFrameTimeAndEmptiesIt) {
  const auto [average, histogram, printed] = average_graph();
  EXPECT_EQ(printed, "Compiling Render Pass: Luminance Average Pass\n");

  // A histogram of a 1300 by 900 frame would not sum to this: the mean is over the counted pixels.
  Bins bins{};
  bins[0] = 500;  // below the range: left out
  bins[40] = 300;
  bins[128] = 1000;
  bins[250] = 7;
  const double first_measured = cpu_average(bins, params_);

  struct Step {
    float time_coeff;
    Bins bins;
  };
  Bins second_bins{};
  second_bins[10] = 64;
  second_bins[200] = 16;
  const double second_measured = cpu_average(second_bins, params_);
  ASSERT_GT(std::abs(second_measured - first_measured), 0.1 * first_measured);

  const float start = 0.02f;
  testing::write_image(gpu_, *allocator_, *average, testing::half_texels({start}));
  double expected = start;
  for (const Step& step : {Step{0.016f, bins}, Step{0.5f, second_bins}}) {
    params_.time_coeff = step.time_coeff;
    set_bins(*histogram, step.bins);
    run_frame();
    expected = cpu_adapt(testing::to_half_precision(static_cast<float>(expected)), cpu_average(step.bins, params_),
                         step.time_coeff);
    const float result = average_of(*average);
    EXPECT_NEAR(result, expected, 2e-3 * expected) << "time_coeff " << step.time_coeff;
    EXPECT_EQ(bins_of(*histogram), Bins{}) << "the bins are emptied for the next frame";
  }
  expect_no_validation_messages();
}

TEST_F(LuminancePassesTest, AverageStartsAtTheMeasurementKeepsItWithoutPixelsAndFallsToTheMinimumInTheDark) {
  const auto [average, histogram, printed] = average_graph();
  params_.time_coeff = 0.016f;

  // Nothing kept yet (0): the measurement is taken as it is.
  testing::write_image(gpu_, *allocator_, *average, testing::half_texels({0.0f}));
  Bins bins{};
  bins[100] = 10;
  set_bins(*histogram, bins);
  run_frame();
  const double measured = cpu_average(bins, params_);
  EXPECT_NEAR(average_of(*average), measured, 2e-3 * measured);

  // A histogram never filled changes nothing kept.
  set_bins(*histogram, Bins{});
  run_frame();
  EXPECT_NEAR(average_of(*average), measured, 2e-3 * measured);

  // Only pixels below the range: the measurement is the bottom of the range.
  Bins dark{};
  dark[0] = 1000;
  set_bins(*histogram, dark);
  testing::write_image(gpu_, *allocator_, *average, testing::half_texels({0.0f}));
  run_frame();
  const double bottom = std::exp2(params_.min_log_lum) * kMeteredUnit;
  EXPECT_NEAR(average_of(*average), bottom, 2e-3 * bottom);
  expect_no_validation_messages();
}

// A kept value that is not a number, infinite, zero or negative, and bins so
// full that their sum leaves 32 bits, recover within one frame: the average
// is the measurement of the histogram, finite and positive.
TEST_F(LuminancePassesTest, AverageRecoversFromABrokenPreviousValueAndSaturatedBinsWithinOneFrame) {
  const auto [average, histogram, printed] = average_graph();
  params_.time_coeff = 0.016f;

  Bins ordinary{};
  ordinary[60] = 500;
  ordinary[180] = 300;
  // Two bins of 2^31: a 32-bit sum of them is 0.
  Bins wrapping{};
  wrapping[1] = 0x80000000u;
  wrapping[2] = 0x80000000u;
  Bins saturated{};
  saturated.fill(0xFFFFFFFFu);
  const float kInfinity = std::numeric_limits<float>::infinity();
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  for (const float previous : {kNan, kInfinity, -kInfinity, 0.0f, -0.5f, 0.05f}) {
    for (const Bins& bins : {ordinary, wrapping, saturated}) {
      SCOPED_TRACE("previous " + std::to_string(previous) + ", bin 1 holds " + std::to_string(bins[1]));
      testing::write_image(gpu_, *allocator_, *average, testing::half_texels({previous}));
      set_bins(*histogram, bins);
      run_frame();
      const double measured = cpu_average(bins, params_);
      // A sound previous value adapts from itself; every broken one is replaced.
      const double expected = previous > 0.0f && std::isfinite(previous)
                                  ? cpu_adapt(testing::to_half_precision(previous), measured, params_.time_coeff)
                                  : measured;
      const float result = average_of(*average);
      ASSERT_TRUE(std::isfinite(result));
      ASSERT_GT(result, 0.0f);
      EXPECT_NEAR(result, expected, 4e-3 * expected);
      EXPECT_EQ(bins_of(*histogram), Bins{});
    }
  }
  expect_no_validation_messages();
}

TEST_F(LuminancePassesTest, InEngineOrderTheAverageReadsThePreviousFramesHistogram) {
  // Composition, histogram and average in the engine's order: the composed
  // image has a writer within the frame, the histogram buffer does not, and
  // the histogram reads the average that the same frame's average pass wrote.
  constexpr uint32_t kSize = 16;
  const auto lit = add_input_image("Scene Lit", VK_FORMAT_R16G16B16A16_SFLOAT, {kSize, kSize, 1});
  const auto sky = add_input_image("Scene Skybox", VK_FORMAT_R16G16B16A16_SFLOAT, {kSize, kSize, 1});
  const auto composed = add_image("Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {kSize, kSize, 1});
  const auto average = add_image("Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1});
  const auto histogram = histogram_buffer();
  ::testing::internal::CaptureStdout();
  graph_->add_pass<graphics::ComposeScenePass>(lit, sky, composed, &gpu_);
  graph_->add_pass<graphics::LuminanceHistogramPass>(composed, histogram, average, nearest_->sampler_, &gpu_,
                                                     [this] { return params_; });
  graph_->add_pass<graphics::LuminanceAveragePass>(average, histogram, &gpu_, [this] { return params_; });
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(compile(), "Sorted Nodes:\nCompose Scene Pass\nLuminance Average Pass\nLuminance Histogram Pass\n");

  // A uniform scene at the centre of bin 200, lit as the lighting pass lights
  // it: pre-exposed for the average the frame's histogram will read.
  const float level = std::exp2(params_.min_log_lum + (199.5f / 254.0f) * params_.log_lum_range) * kMeteredUnit;
  const auto light_scene = [&](float pre_exposure) {
    std::vector<float> texels;
    const float stored = level * pre_exposure;
    for (uint32_t i = 0; i < kSize * kSize; ++i) texels.insert(texels.end(), {stored, stored, stored, 1.0f});
    testing::write_image(gpu_, *allocator_, *lit, testing::half_texels(texels));
  };
  testing::write_image(gpu_, *allocator_, *sky, testing::half_texels(std::vector<float>(kSize * kSize * 4, 0.0f)));
  testing::write_image(gpu_, *allocator_, *average, testing::half_texels({0.0f}));

  // Frame 1 averages the never filled histogram: no value yet, and its image
  // is pre-exposed as for a scene of the luminance unit. Frame 2 takes the
  // measurement of frame 1's image as it is, without adapting from nothing,
  // and pre-exposes for it.
  params_.time_coeff = 0.016f;
  light_scene(1.0f / (foundation::kPreExposureHeadroom * foundation::kLuminanceUnit));
  run_frame();
  EXPECT_EQ(average_of(*average), 0.0f);
  Bins one_frame{};
  one_frame[200] = kSize * kSize;
  EXPECT_EQ(bins_of(*histogram), one_frame);
  const double measured = cpu_average(one_frame, params_);
  const float kept = testing::to_half_precision(static_cast<float>(measured));
  light_scene(1.0f / (foundation::kPreExposureHeadroom * kept));
  run_frame();
  EXPECT_NEAR(average_of(*average), measured, 2e-3 * measured);
  EXPECT_EQ(bins_of(*histogram), one_frame) << "emptied by the average, refilled by this frame's histogram";
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
