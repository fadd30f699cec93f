#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "process_threads.hpp"
#include "thread_status_file.hpp"

// Keeps RLIMIT_RTTIME from ever ending the process: a thread of the
// stream's own, real-time above every thread it watches, wakes once per
// period and takes the priority of each watched thread that may have run
// too long without sleeping, before the kernel would warn or kill it. It
// needs no signal, so nothing the host does about SIGXCPU, no signal mask
// and no CPU count changes it: on one CPU a woken watchdog preempts a
// watched thread that spins, since it runs above it. A look cannot wait
// for the rest of the process: it allocates nothing, takes no lock and
// opens nothing, reading files opened when the watch began, and it writes
// only to the watchdog's own state and the buffer it is given, which the
// stream keeps in memory that fork() leaves writable (fork_proof_thread.hpp).
namespace audio::detail {

// How long a thread may have run since it last woke, from one look to the
// next, by the wall clock: the kernel counts a real-time thread's run in
// scheduler ticks from its last wake, one for each tick that finds it
// running, so the time since the wake is an upper bound (plus one tick)
// whatever the thread's processor clock leaves out (time stolen by a
// hypervisor, interrupts). The wake is after the look that last saw the
// thread asleep, and after the look before the one that saw its sleep
// count move; the charge runs from there.
class RunSinceWake {
public:
    using Clock = std::chrono::steady_clock;
    // `now`: taken before `status` was read.
    std::chrono::nanoseconds observe(const ThreadStatus& status, Clock::time_point now);

private:
    bool seen_ = false;
    std::uint64_t sleeps_ = 0;
    Clock::time_point last_look_{};
    Clock::time_point woke_after_{};
};

class RealtimeWatchdog {
public:
    // Opens what it reads of each of `threads` that still runs (a thread
    // that has ended, or whose file cannot be opened, is not watched). What
    // it keeps of each thread comes from `memory`.
    explicit RealtimeWatchdog(const std::vector<ThreadId>& threads,
                              std::pmr::memory_resource* memory = std::pmr::get_default_resource());

    // The threads it watches: the only ones that may be raised.
    std::vector<ThreadId> watched() const;

    // One look under the limit in force now: each watched thread that may
    // have run past its budget without sleeping, or that cannot be read,
    // drops to SCHED_OTHER (all of them when the limit has become too short
    // to guard). A thread stays watched until it ends, since a late grant
    // may raise it again. Each read goes into `buffer` (touched already, so
    // that no look faults it in). Returns how long to sleep until the next
    // look.
    std::chrono::microseconds look(std::span<char> buffer);

    // Large enough for any status file.
    static constexpr std::size_t read_buffer_bytes = 4096;
    // What `memory` must hold for `threads` threads.
    static std::size_t memory_for(std::size_t threads);

private:
    struct Watched {
        ThreadId id;
        ThreadStatusFile file;
        RunSinceWake run;
    };
    std::pmr::vector<Watched> threads_;
};

}  // namespace audio::detail
