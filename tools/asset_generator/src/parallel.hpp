#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace velmora::asset_generator {

// Calls work(i) for i in [0, count) on all cores. Each call must write only its
// own outputs; the results then do not depend on the thread count. work must
// not throw.
template <typename Work>
void parallel_for(int count, const Work& work) {
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(count, 1));
  std::vector<std::jthread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&work, t, threads, count] {
      for (int i = t; i < count; i += threads) {
        work(i);
      }
    });
  }
}

}  // namespace velmora::asset_generator
