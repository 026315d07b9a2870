// MeshoptimizerClock: the time the program spends inside meshoptimizer's calls.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmora::benchmark {

// The benchmark is linked with every meshoptimizer function the import calls
// wrapped (the linker's --wrap), so the calls the engine itself makes are
// timed where they run, on whichever thread. Figures are summed over threads.
struct MeshoptimizerClock {
  std::chrono::nanoseconds elapsed{0};
  std::uint64_t calls = 0;

  static MeshoptimizerClock read();
  static void reset();
};

}  // namespace velmora::benchmark
