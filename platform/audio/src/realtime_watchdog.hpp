#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "process_threads.hpp"

// Keeps RLIMIT_RTTIME from ever ending the process: a thread of the
// stream's own, real-time above every thread it watches, wakes once per
// period and takes the priority of each watched thread that has run too
// long without sleeping, before the kernel would warn or kill it. It needs
// no signal, so nothing the host does about SIGXCPU, no signal mask and no
// CPU count changes it: on one CPU a woken watchdog preempts a watched
// thread that spins, since it runs above it.
namespace audio::detail {

// What a look at a thread sees: how often it has slept (given the
// processor up to wait), and the processor time it has used.
struct RunSample {
    std::uint64_t sleeps = 0;
    std::chrono::nanoseconds used{0};
};

// A sample of a thread of this process; none once it has ended.
std::optional<RunSample> sample_run(pid_t tid);

// How long a thread has run since it last slept, from one look to the
// next: the run since the first look that saw it had slept. That falls
// short of the true run by at most what the thread used between its last
// sleep and that look.
class RunSinceSleep {
public:
    std::chrono::nanoseconds observe(const RunSample& sample);

private:
    bool seen_ = false;
    std::uint64_t sleeps_ = 0;
    std::chrono::nanoseconds since_{0};
};

class RealtimeWatchdog {
public:
    explicit RealtimeWatchdog(const std::vector<ThreadId>& threads);

    // One look under the limit in force now: each watched thread that has
    // run past its budget without sleeping drops to SCHED_OTHER (all of them
    // when the limit has become too short to guard), and is watched no
    // more. Returns how long to sleep until the next look.
    std::chrono::microseconds look();

private:
    struct Watched {
        ThreadId id;
        RunSinceSleep run;
        bool done = false;
    };
    std::vector<Watched> threads_;
};

}  // namespace audio::detail
