#include "blue_noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "asset_generator.hpp"

namespace velmora::asset_generator {
namespace {

// Mean power of the 2D DFT of one channel (mean removed) over the frequencies
// 0 < |k| <= radius (in cycles per image), relative to white noise of the same
// variance, whose expected power is N * variance at every frequency.
double low_frequency_power_ratio(const std::vector<std::uint8_t>& rgba, int size, int channel, int radius) {
  const int n = size * size;
  std::vector<double> values(static_cast<std::size_t>(n));
  double mean = 0.0;
  for (int i = 0; i < n; ++i) {
    values[static_cast<std::size_t>(i)] = rgba[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(channel)];
    mean += values[static_cast<std::size_t>(i)];
  }
  mean /= n;
  double variance = 0.0;
  for (double& v : values) {
    v -= mean;
    variance += v * v;
  }
  variance /= n;

  // Separable DFT restricted to |kx|, |ky| <= radius: rows first, then columns.
  std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(size));
  for (int m = 0; m < size; ++m) {
    twiddle[static_cast<std::size_t>(m)] = std::polar(1.0, -2.0 * std::numbers::pi * m / size);
  }
  auto wave = [&](int k, int position) {
    return twiddle[static_cast<std::size_t>(((k * position) % size + size) % size)];
  };
  const int width = 2 * radius + 1;
  std::vector<std::complex<double>> rows(static_cast<std::size_t>(size) * width);
  for (int y = 0; y < size; ++y) {
    for (int kx = -radius; kx <= radius; ++kx) {
      std::complex<double> sum = 0.0;
      for (int x = 0; x < size; ++x) {
        sum += values[static_cast<std::size_t>(y * size + x)] * wave(kx, x);
      }
      rows[static_cast<std::size_t>(y * width + kx + radius)] = sum;
    }
  }
  double power = 0.0;
  int bins = 0;
  for (int ky = -radius; ky <= radius; ++ky) {
    for (int kx = -radius; kx <= radius; ++kx) {
      if (kx * kx + ky * ky == 0 || kx * kx + ky * ky > radius * radius) {
        continue;
      }
      std::complex<double> sum = 0.0;
      for (int y = 0; y < size; ++y) {
        sum += rows[static_cast<std::size_t>(y * width + kx + radius)] * wave(ky, y);
      }
      power += std::norm(sum);
      ++bins;
    }
  }
  return power / bins / (n * variance);
}

class BlueNoiseFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { noise_ = make_blue_noise_rgba(kBlueNoiseSize, 1234); }
  static std::vector<std::uint8_t> noise_;
};
std::vector<std::uint8_t> BlueNoiseFile::noise_;

// Frequencies up to 1/16 cycle per pixel carry almost no power in blue noise;
// white noise carries a ratio of 1 there.
TEST_F(BlueNoiseFile, LowFrequencyPowerIsFarBelowWhiteNoise) {
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_LT(low_frequency_power_ratio(noise_, kBlueNoiseSize, channel, kBlueNoiseSize / 16), 0.05)
        << "channel " << channel;
  }
}

// Every value equally often in every channel, and no correlation between channels.
TEST_F(BlueNoiseFile, ChannelsAreUniformAndIndependent) {
  for (int channel = 0; channel < 4; ++channel) {
    std::vector<int> histogram(256, 0);
    for (std::size_t i = static_cast<std::size_t>(channel); i < noise_.size(); i += 4) {
      ++histogram[noise_[i]];
    }
    EXPECT_EQ(*std::min_element(histogram.begin(), histogram.end()), kBlueNoiseSize * kBlueNoiseSize / 256);
    EXPECT_EQ(*std::max_element(histogram.begin(), histogram.end()), kBlueNoiseSize * kBlueNoiseSize / 256);
  }
  for (int other = 1; other < 4; ++other) {
    double covariance = 0.0;
    for (std::size_t i = 0; i < noise_.size(); i += 4) {
      covariance += (noise_[i] - 127.5) * (noise_[i + static_cast<std::size_t>(other)] - 127.5);
    }
    covariance /= kBlueNoiseSize * kBlueNoiseSize;
    // A uniform byte's variance is about 5461; independent channels correlate near 0.
    EXPECT_LT(std::abs(covariance / 5461.0), 0.02) << "channels 0 and " << other;
  }
}

TEST(BlueNoise, RanksArePermutationAndSameSeedGivesSameNoise) {
  const std::vector<std::uint32_t> ranks = void_and_cluster_ranks(64, 99);
  std::vector<std::uint32_t> sorted = ranks;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint32_t i = 0; i < sorted.size(); ++i) {
    ASSERT_EQ(sorted[i], i);
  }
  EXPECT_EQ(void_and_cluster_ranks(64, 99), ranks);
  EXPECT_NE(void_and_cluster_ranks(64, 100), ranks);
}

// Any threshold of the ranks is an evenly spread point set: at 1/16 density no
// two points of a 64 x 64 tile are neighbours (white noise would have many).
TEST(BlueNoise, SparseThresholdHasNoAdjacentPoints) {
  constexpr int kSize = 64;
  const std::vector<std::uint32_t> ranks = void_and_cluster_ranks(kSize, 5);
  const std::uint32_t threshold = kSize * kSize / 16;
  int adjacent = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (ranks[static_cast<std::size_t>(y * kSize + x)] >= threshold) continue;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
        const int neighbour = ((y + dy + kSize) % kSize) * kSize + (x + dx) % kSize;
        adjacent += ranks[static_cast<std::size_t>(neighbour)] < threshold ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(adjacent, 0);
}

TEST(BlueNoise, RejectsSizesTheEnergyBlocksCannotTile) {
  EXPECT_THROW(void_and_cluster_ranks(40, 1), std::invalid_argument);
  EXPECT_THROW(make_blue_noise_rgba(8, 1), std::invalid_argument);
}

}  // namespace
}  // namespace velmora::asset_generator
