// The import's task batches: every task once, the first failure in task order, real overlap.
#include "application/import/parallel_tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using application::run_parallel_tasks;

TEST(ParallelTasksTest, EveryTaskRunsExactlyOnceWhateverTheThreadCount) {
  // The thread counts include 0, which must still run the tasks, and 64, which exceeds the task
  // counts 0, 1 and 5. With count 0 the vector is empty, so a single call would index past its
  // end.
  for (const unsigned threads : {0u, 1u, 3u, 8u, 64u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      run_parallel_tasks(count, threads, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << "task " << i << " of " << count << " on " << threads << " threads";
      }
    }
  }
}

TEST(ParallelTasksTest, TheLowestNumberedFailureIsRethrownAfterEveryEarlierTaskRan) {
  // Thread timing differs from run to run, so the race between the two failures is repeated 20
  // times.
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<bool>> ran(100);
    try {
      run_parallel_tasks(100, 8, [&](std::size_t i) {
        // The flag is set before the throw, so task 30 counts as run too.
        ran[i] = true;
        if (i == 30 || i == 70) throw std::runtime_error(std::to_string(i));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "30");
    }
    // Tasks after 30 are left unchecked, since they may or may not have started when the failure
    // stopped the batch.
    for (std::size_t i = 0; i <= 30; ++i) EXPECT_TRUE(ran[i]) << "task " << i;
  }
}

TEST(ParallelTasksTest, TasksOverlapOnSeveralThreadsAndNeverOnMoreThanAsked) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> running{0}, most{0};
  run_parallel_tasks(64, 4, [&](std::size_t) {
    const int now = ++running;
    int expected = most.load();
    // A failed exchange reloads expected, so the loop ends once now is stored or another thread
    // has recorded at least as much. With now 3 and expected 1, a rival storing 4 makes expected 4
    // and ends it.
    while (now > expected && !most.compare_exchange_weak(expected, now)) {
    }
    {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
    }
    // Sleeping before the decrement keeps running raised long enough for tasks to overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --running;
  });
  EXPECT_GT(most.load(), 1);
  EXPECT_LE(most.load(), 4);
  EXPECT_LE(seen.size(), 4u);
  EXPECT_TRUE(seen.contains(std::this_thread::get_id()));  // the caller works too
}

}  // namespace
}  // namespace velmora
