#pragma once

#include <sys/types.h>

#include <functional>
#include <span>
#include <vector>

#include "process_threads.hpp"
#include "rtkit_client.hpp"

// Real-time scheduling for the threads that keep the device fed: the stream's
// worker and whatever threads the device itself runs (a sound server's client
// thread inside an ALSA plugin, say), with a watchdog above them. A thread
// that is refused plays on at normal priority; nothing is printed either way.
namespace audio::detail {

// The real-time priority asked for: low among real-time threads, below the
// sound server's own (which feed the card), above every normal thread. The
// watchdog runs one above.
inline constexpr int wanted_realtime_priority = 4;
inline constexpr int watchdog_priority = wanted_realtime_priority + 1;

// Runs `work` (setting up a device) on a thread of its own, at normal
// scheduling whatever the caller's, and returns the threads that `work`
// started and that are still running. They are told
// from threads that other parts of the process start meanwhile by a mark
// they take from the thread that made them: a combination of a normal
// scheduling policy and a CPU affinity that no thread of the process has
// when the work begins (the caller's other normal policy, or its own, with
// the CPUs it may use or all of them but one). The threads found get the
// caller's policy and CPUs back. None are found when no such mark exists (a
// process on one CPU whose threads run both SCHED_OTHER and SCHED_BATCH) or
// it cannot be set, when memory runs out, or when no thread can start (then
// `work` runs on the caller's thread, whose real-time policy, if any, the
// threads it starts do not take). What `work` throws reaches the caller.
std::vector<ThreadId> threads_started_by(const std::function<void()>& work);

// Asks for real-time scheduling for each thread of this process in `threads`
// that still runs, with `watchdog` (the thread that watches them:
// realtime_watchdog.hpp) raised first, above them: SCHED_FIFO directly where
// the system grants the watchdog that (privilege, or within RLIMIT_RTPRIO),
// and then only directly, else through rtkit on the system D-Bus, within
// `bound`. A raise names a bare id, so each thread raised is checked once
// more after it (still_the_thread_raised). Nothing is raised when the watchdog is not, or when
// RLIMIT_RTTIME is too short to guard. The threads keep the flag that makes
// threads they create start at normal priority.
RaiseResult make_realtime(pid_t watchdog, std::span<const ThreadId> threads,
                          const ExchangeBound& bound);

// A thread of this process (0: the caller) that runs SCHED_FIFO or SCHED_RR
// goes to SCHED_OTHER, keeping the flag that makes threads it creates start
// normal; any other is left as it is.
void drop_to_normal_if_realtime(pid_t thread);

// The calling thread leaves SCHED_FIFO or SCHED_RR, inherited from the
// thread that made it, for SCHED_OTHER: a thread of the stream's becomes
// real-time only through its request, with the watchdog looking.
void leave_realtime_scheduling();

// After a raise by bare id: whether it raised `thread` (which may have
// ended since). Where its id has gone to another thread meanwhile, the
// raise was that thread's, and it goes back to normal scheduling.
bool still_the_thread_raised(const ThreadId& thread);

}  // namespace audio::detail
