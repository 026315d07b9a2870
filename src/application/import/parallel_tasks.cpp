// A batch of tasks shared out over threads made for it and joined before it returns.
#include "application/import/parallel_tasks.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::application {

unsigned machine_thread_count() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_parallel_tasks(std::size_t count, unsigned thread_count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  if (thread_count == 0) thread_count = machine_thread_count();
  // One slot per task, written only by the thread that ran it and read after the joins.
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    // Indices are handed out in increasing order, so when task k throws, every
    // task before it has already started and will finish: the lowest failure
    // seen is the lowest there is.
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  {
    const std::size_t helpers = std::min<std::size_t>(thread_count, count) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones running share the rest
      }
    }
    work();
  }  // every helper joined here
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace velmora::application
