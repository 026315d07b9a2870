#pragma once

#include <cstdint>
#include <vector>

namespace velmora::asset_generator {

// The binary pattern of void-and-cluster with its energy: every pixel's sum of a
// truncated Gaussian over the set pixels, on a torus. Adding or removing a pixel
// updates the energy only inside the kernel's window. The searches keep the
// extremes of every 16 x 16 block and recompute a block only when an update may
// have changed its answer, so a step costs about one block and one pass over
// the block extremes instead of a pass over the whole image.
class EnergyField {
 public:
  // size must be a multiple of 16; sigma in pixels, at most 1.875.
  EnergyField(int size, double sigma);

  int pixel_count() const { return size_ * size_; }
  int set_count() const { return set_count_; }
  bool is_set(int pixel) const { return pattern_[static_cast<std::size_t>(pixel)] != 0; }

  void add(int pixel) { update(pixel, true); }
  void remove(int pixel) { update(pixel, false); }

  // The set pixel of highest energy (among equals, the first one of the first
  // block); the pattern must have a set pixel.
  int tightest_cluster();
  // The unset pixel of lowest energy (ties likewise); the pattern must have an unset pixel.
  int largest_void();

 private:
  static constexpr int kBlock = 16;

  struct Block {
    double cluster_energy = 0.0;
    double void_energy = 0.0;
    int cluster = -1;     // set pixel of highest energy, -1 if none
    int void_pixel = -1;  // unset pixel of lowest energy, -1 if none
    bool cluster_stale = true;
    bool void_stale = true;
  };

  void update(int pixel, bool set);
  bool in_window(int centre, int pixel) const;
  void refresh_cluster(int block);
  void refresh_void(int block);

  int size_;
  int radius_;
  int blocks_per_row_;
  std::vector<double> kernel_;  // (2 radius + 1)^2 weights
  std::vector<double> energy_;
  std::vector<std::uint8_t> pattern_;
  int set_count_ = 0;
  std::vector<Block> blocks_;
};

}  // namespace velmora::asset_generator
