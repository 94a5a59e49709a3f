/*
 * Workers take job numbers from a shared counter, and Wait moves the window that limits how far
 * the counter may run. Everything in Shared that changes after construction is guarded by its
 * mutex, and one condition variable announces each change: a finished job, a moved window or the
 * stop. With no workers, Wait runs the jobs itself.
 */
#include "job_runner.h"

#include <exception>
#include <vector>

#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(__GLIBCXX__)
// The library macros tested above are defined by the standard headers, so at least one must be
// included before the test.
#define ZUBMAKE_THREADS 1
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace zubmake {

unsigned ProcessorCount() {
#ifdef ZUBMAKE_THREADS
    unsigned n = std::thread::hardware_concurrency();
    // The library returns 0 when it cannot tell the number.
    return n == 0 ? 1 : n;
#else
    return 1;
#endif
}

struct JobRunner::Shared {
    size_t jobs;
    size_t ahead;
    std::function<void(size_t, unsigned)> run;
    std::vector<std::exception_ptr> errors;
    std::vector<char> done;
    size_t next = 0;     // the next job to start
    size_t waiting = 0;  // the job the caller waits for
    bool stop = false;
#ifdef ZUBMAKE_THREADS
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> workers;

    void Work(unsigned worker) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // With waiting 0 and ahead 2, jobs 0 to 2 may start; job 3 has to wait for Wait(1).
            changed.wait(lock, [&] { return stop || (next < jobs && next <= waiting + ahead); });
            if (stop) return;
            size_t job = next++;
            // Jobs run unlocked, otherwise they would take turns.
            lock.unlock();
            std::exception_ptr error;
            try {
                run(job, worker);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            errors[job] = error;
            done[job] = 1;
            changed.notify_all();
        }
    }
#endif
};

JobRunner::JobRunner(size_t jobs, unsigned threads, size_t ahead,
                     std::function<void(size_t, unsigned)> run)
    : shared_(new Shared) {
    Shared& s = *shared_;
    s.jobs = jobs;
    s.ahead = ahead;
    s.run = std::move(run);
    s.errors.resize(jobs);
    s.done.resize(jobs, 0);
#ifdef ZUBMAKE_THREADS
    if (threads > jobs) threads = static_cast<unsigned>(jobs);
    for (unsigned i = 0; i < threads; ++i) s.workers.emplace_back([&s, i] { s.Work(i); });
#else
    (void)threads;
#endif
}

JobRunner::~JobRunner() {
#ifdef ZUBMAKE_THREADS
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    s.changed.notify_all();
    // Shared may be freed only after the workers, which hold a reference to it, have ended.
    for (auto& worker : s.workers) worker.join();
#endif
}

void JobRunner::Wait(size_t job, const std::function<void()>& idle) {
    Shared& s = *shared_;
#ifdef ZUBMAKE_THREADS
    if (!s.workers.empty()) {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.waiting = job;
        s.changed.notify_all();
        while (!s.done[job]) {
            // Any finished job wakes this early, hence the loop on done[job].
            s.changed.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            idle();
            lock.lock();
        }
        if (s.errors[job]) std::rethrow_exception(s.errors[job]);
        return;
    }
#endif
    // One by one on this thread.
    while (s.next <= job) {
        size_t next = s.next++;
        // An exception here reaches the caller directly, without passing through errors.
        s.run(next, 0);
        s.done[next] = 1;
        idle();
    }
}

}  // namespace zubmake
