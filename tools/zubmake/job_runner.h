// Runs numbered jobs on worker threads while the caller consumes their results in number
// order. Workers start a job only while it is at most `ahead` jobs past the one the caller
// waits for, which bounds what finished results can hold. Without thread support in the
// toolchain the jobs run one by one on the caller's thread, with the same results.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zubmake {

// The processors available; at least 1.
unsigned ProcessorCount();

class JobRunner {
  public:
    // run(job, worker) does the work of one job; worker (0 .. threads-1) names the thread,
    // so that each may keep its own tools. An exception it throws is handed to Wait.
    JobRunner(size_t jobs, unsigned threads, size_t ahead,
              std::function<void(size_t job, unsigned worker)> run);
    // Stops the workers after their current jobs.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Waits until the job is done (jobs are waited for in order), calling `idle` about ten
    // times a second meanwhile; rethrows what the job threw.
    void Wait(size_t job, const std::function<void()>& idle);

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace zubmake
