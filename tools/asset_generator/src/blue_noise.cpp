#include "blue_noise.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "energy_field.hpp"
#include "random.hpp"

namespace velmora::asset_generator {

namespace {

constexpr double kSigma = 1.5;
constexpr double kInitialFraction = 0.1;

void check_size(int size) {
  if (size < 16 || size % 16 != 0) {
    throw std::invalid_argument("blue noise size must be a positive multiple of 16");
  }
}

// Places the initial minority pixels at random, then moves the tightest cluster
// into the largest void until that changes nothing.
void spread_initial_pattern(EnergyField& field, Random& random) {
  const int count = field.pixel_count();
  const int ones = std::max(1, static_cast<int>(count * kInitialFraction));
  for (int placed = 0; placed < ones;) {
    const int pixel = static_cast<int>(random.below(static_cast<std::uint64_t>(count)));
    if (!field.is_set(pixel)) {
      field.add(pixel);
      ++placed;
    }
  }
  // Converges in far fewer swaps; the bound only guards against a cycle.
  for (int swaps = 0; swaps < 8 * count; ++swaps) {
    const int cluster = field.tightest_cluster();
    field.remove(cluster);
    const int void_pixel = field.largest_void();
    field.add(void_pixel);
    if (void_pixel == cluster) {
      return;
    }
  }
}

}  // namespace

std::vector<std::uint32_t> void_and_cluster_ranks(int size, std::uint64_t seed) {
  check_size(size);
  EnergyField initial(size, kSigma);
  Random random(seed);
  spread_initial_pattern(initial, random);

  std::vector<std::uint32_t> ranks(static_cast<std::size_t>(initial.pixel_count()));

  // Phase 1: the initial pixels, ranked by removing the tightest cluster first.
  EnergyField shrinking = initial;
  for (int ones = shrinking.set_count(); ones > 0; --ones) {
    const int cluster = shrinking.tightest_cluster();
    shrinking.remove(cluster);
    ranks[static_cast<std::size_t>(cluster)] = static_cast<std::uint32_t>(ones - 1);
  }

  // Phases 2 and 3: fill the largest void until every pixel is ranked. Past half
  // this is the same as removing the tightest cluster of the unset pixels, since
  // their energy is the kernel's sum minus that of the set pixels.
  EnergyField& growing = initial;
  for (int rank = growing.set_count(); rank < growing.pixel_count(); ++rank) {
    const int void_pixel = growing.largest_void();
    growing.add(void_pixel);
    ranks[static_cast<std::size_t>(void_pixel)] = static_cast<std::uint32_t>(rank);
  }
  return ranks;
}

std::vector<std::uint8_t> ranks_to_bytes(const std::vector<std::uint32_t>& ranks) {
  std::vector<std::uint8_t> bytes(ranks.size());
  const std::uint64_t count = ranks.size();
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(ranks[i]) * 256 / count);
  }
  return bytes;
}

std::vector<std::uint8_t> make_blue_noise_rgba(int size, std::uint64_t seed) {
  constexpr int kChannels = 4;
  check_size(size);  // before the threads, which must not throw
  std::vector<std::vector<std::uint8_t>> channels(kChannels);
  {
    std::vector<std::jthread> workers;
    for (int c = 0; c < kChannels; ++c) {
      workers.emplace_back([&channels, c, size, seed] {
        channels[static_cast<std::size_t>(c)] = ranks_to_bytes(void_and_cluster_ranks(size, seed + 7919u * c));
      });
    }
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * kChannels);
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (int c = 0; c < kChannels; ++c) {
      rgba[i * kChannels + static_cast<std::size_t>(c)] = channels[static_cast<std::size_t>(c)][i];
    }
  }
  return rgba;
}

}  // namespace velmora::asset_generator
