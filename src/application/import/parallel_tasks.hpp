// Runs a batch of independent tasks on worker threads that live only as long as the batch.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::application {

// One thread per core the machine reports, at least one.
unsigned machine_thread_count();

// Runs task(0) to task(count - 1) on up to `thread_count` threads (0: one per
// core), the calling thread among them, and returns only once every thread it
// started has ended. Tasks start in index order; each must touch only its own
// results. After a task throws, no further task starts, those already running
// finish, and the exception of the lowest-numbered task that threw is rethrown:
// the one a single thread running the tasks in order would have met.
void run_parallel_tasks(std::size_t count, unsigned thread_count, const std::function<void(std::size_t)>& task);

}  // namespace velmora::application
