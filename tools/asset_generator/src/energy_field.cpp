/*
 * Maintains a wrapping pattern of set and unset pixels with an energy for each, and finds the most
 * crowded set pixel and the emptiest unset one. Each change goes through update, which adjusts the
 * energies near the pixel and flags the block extremes that may no longer hold. The two searches
 * rescan just the flagged blocks, then compare the stored extremes of them all. A stored extreme
 * may therefore be used only while its stale flag is clear; the flags start raised, so the first
 * search of either kind scans the whole pattern.
 */
#include "energy_field.hpp"

#include <cmath>
#include <stdexcept>

namespace velmora::asset_generator {

EnergyField::EnergyField(int size, double sigma)
    : size_(size),
      radius_(static_cast<int>(std::ceil(4.0 * sigma))),
      blocks_per_row_(size / kBlock),
      energy_(static_cast<std::size_t>(size) * size, 0.0),
      pattern_(static_cast<std::size_t>(size) * size, 0),
      blocks_(static_cast<std::size_t>(blocks_per_row_) * blocks_per_row_) {
  // The window must fit in two blocks per axis (update visits at most 2 x 2)
  // and must not wrap onto itself.
  if (size < kBlock || size % kBlock != 0 || 2 * radius_ + 1 > kBlock) {
    throw std::invalid_argument("energy field needs a multiple of 16 pixels and sigma of at most 1.875");
  }
  // Sigma 1.5 gives radius 6 and a 13 x 13 kernel stored row by row, with the centre weight of 1
  // at index 6 * 13 + 6 = 84.
  const int width = 2 * radius_ + 1;
  kernel_.resize(static_cast<std::size_t>(width) * width);
  for (int dy = -radius_; dy <= radius_; ++dy) {
    for (int dx = -radius_; dx <= radius_; ++dx) {
      kernel_[static_cast<std::size_t>((dy + radius_) * width + dx + radius_)] =
          std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
    }
  }
}

bool EnergyField::in_window(int centre, int pixel) const {
  // Distance the short way round the torus: with size 32, positions 30 and 1 give d = 29 and so 32
  // - 29 = 3. Adding size_ first keeps the operand of % from being negative.
  const auto wrapped_distance = [this](int a, int b) {
    const int d = (a - b + size_) % size_;
    return d <= size_ / 2 ? d : size_ - d;
  };
  return wrapped_distance(centre % size_, pixel % size_) <= radius_ &&
         wrapped_distance(centre / size_, pixel / size_) <= radius_;
}

// The caller must add only unset pixels and remove only set ones: the old state is not checked,
// and a repeated add would count the kernel and set_count_ twice.
void EnergyField::update(int pixel, bool set) {
  const int px = pixel % size_;
  const int py = pixel / size_;
  const int width = 2 * radius_ + 1;
  const double sign = set ? 1.0 : -1.0;
  for (int dy = -radius_; dy <= radius_; ++dy) {
    const int y = (py + dy + size_) % size_;
    const double* weights = &kernel_[static_cast<std::size_t>((dy + radius_) * width)];
    double* row = &energy_[static_cast<std::size_t>(y) * size_];
    for (int dx = -radius_; dx <= radius_; ++dx) {
      row[(px + dx + size_) % size_] += sign * weights[dx + radius_];
    }
  }
  pattern_[static_cast<std::size_t>(pixel)] = set ? 1 : 0;
  set_count_ += set ? 1 : -1;

  // Adding raises the energy inside the window: a block's void stays the
  // lowest unless it lies in the window (the added pixel itself included),
  // while its cluster may now be any pixel of the window. Removing mirrors it.
  const int bx[2] = {((px - radius_ + size_) % size_) / kBlock, ((px + radius_) % size_) / kBlock};
  const int by[2] = {((py - radius_ + size_) % size_) / kBlock, ((py + radius_) % size_) / kBlock};
  // The window's two edges on each axis name the blocks it touches: with size 32, radius 6 and px
  // = 20 they are 14 and 26, so blocks 0 and 1. If both edges fall in one block it is visited
  // twice, which changes nothing because flags are only raised here.
  for (int j : by) {
    for (int i : bx) {
      Block& block = blocks_[static_cast<std::size_t>(j * blocks_per_row_ + i)];
      if (set) {
        block.cluster_stale = true;
        // A fresh void_pixel of -1 means the block is full, and adding a pixel cannot change that,
        // so it needs no rescan.
        block.void_stale = block.void_stale || (block.void_pixel >= 0 && in_window(pixel, block.void_pixel));
      } else {
        block.void_stale = true;
        block.cluster_stale = block.cluster_stale || (block.cluster >= 0 && in_window(pixel, block.cluster));
      }
    }
  }
}

void EnergyField::refresh_cluster(int index) {
  Block& block = blocks_[static_cast<std::size_t>(index)];
  const int x0 = (index % blocks_per_row_) * kBlock;
  const int y0 = (index / blocks_per_row_) * kBlock;
  // Stays -1 if the block has no set pixel, which makes tightest_cluster pass over it. It also
  // lets the first set pixel in whatever its energy, so the old cluster_energy is never compared.
  block.cluster = -1;
  for (int y = y0; y < y0 + kBlock; ++y) {
    for (int x = x0; x < x0 + kBlock; ++x) {
      const int pixel = y * size_ + x;
      const double e = energy_[static_cast<std::size_t>(pixel)];
      if (pattern_[static_cast<std::size_t>(pixel)] && (block.cluster < 0 || e > block.cluster_energy)) {
        block.cluster = pixel;
        block.cluster_energy = e;
      }
    }
  }
  block.cluster_stale = false;
}

void EnergyField::refresh_void(int index) {
  Block& block = blocks_[static_cast<std::size_t>(index)];
  const int x0 = (index % blocks_per_row_) * kBlock;
  const int y0 = (index / blocks_per_row_) * kBlock;
  block.void_pixel = -1;
  for (int y = y0; y < y0 + kBlock; ++y) {
    for (int x = x0; x < x0 + kBlock; ++x) {
      const int pixel = y * size_ + x;
      const double e = energy_[static_cast<std::size_t>(pixel)];
      // The strict comparison keeps the first of equal pixels in row order, so the result is
      // repeatable.
      if (!pattern_[static_cast<std::size_t>(pixel)] && (block.void_pixel < 0 || e < block.void_energy)) {
        block.void_pixel = pixel;
        block.void_energy = e;
      }
    }
  }
  block.void_stale = false;
}

int EnergyField::tightest_cluster() {
  int best = -1;
  double highest = 0.0;
  for (int index = 0; index < static_cast<int>(blocks_.size()); ++index) {
    // Refreshing here and not in update means that several changes to a block between two searches
    // cost one rescan.
    if (blocks_[static_cast<std::size_t>(index)].cluster_stale) {
      refresh_cluster(index);
    }
    const Block& block = blocks_[static_cast<std::size_t>(index)];
    if (block.cluster >= 0 && (best < 0 || block.cluster_energy > highest)) {
      best = block.cluster;
      highest = block.cluster_energy;
    }
  }
  if (best < 0) {
    throw std::logic_error("tightest_cluster on an empty pattern");
  }
  return best;
}

int EnergyField::largest_void() {
  int best = -1;
  // Only a placeholder: energies are sums of positive weights, so it is the best < 0 test that
  // lets the first candidate in.
  double lowest = 0.0;
  for (int index = 0; index < static_cast<int>(blocks_.size()); ++index) {
    if (blocks_[static_cast<std::size_t>(index)].void_stale) {
      refresh_void(index);
    }
    const Block& block = blocks_[static_cast<std::size_t>(index)];
    if (block.void_pixel >= 0 && (best < 0 || block.void_energy < lowest)) {
      best = block.void_pixel;
      lowest = block.void_energy;
    }
  }
  if (best < 0) {
    throw std::logic_error("largest_void on a full pattern");
  }
  return best;
}

}  // namespace velmora::asset_generator
