#pragma once

#include <sys/resource.h>

#include <chrono>
#include <optional>

// RLIMIT_RTTIME bounds how long a real-time thread may run without sleeping:
// past the soft limit the kernel sends SIGXCPU, whose default action ends
// the process, and past the hard one SIGKILL. No real-time thread of ours
// ever gets that far: a watchdog of the stream's own (realtime_watchdog.hpp)
// takes the priority of a thread that has run too long without sleeping,
// well before the lower of the two limits. So the stream needs no signal
// handler and changes no limit of the host's, except where a broker grants
// only under a hard limit of its own.
namespace audio::detail {

// How long a thread of ours may run without sleeping under the limits in
// force, and how often the watchdog looks.
struct RunBudget {
    std::chrono::microseconds run;
    std::chrono::microseconds period;
};

// For RLIMIT_RTTIME `limit`: no limit at all gives an unbounded run. None
// when the lower of the two limits is too short to guard (under 30 ms): the
// kernel counts a thread's run in scheduler ticks, which may be 10 ms long,
// and the watchdog looks only once per period.
std::optional<RunBudget> run_budget(const rlimit& limit);

// The same for the limit in force now; none when it cannot be read.
std::optional<RunBudget> current_run_budget();

// `limit` with its hard limit lowered to `hard_at_most` where it is higher
// (a broker grants only within its own limit), and the soft one with it
// where it is above the new hard one.
rlimit with_hard_limit_at_most(rlimit limit, rlim_t hard_at_most);

// Makes that the limit in force. False when the limits cannot be set.
bool lower_hard_realtime_limit(rlim_t hard_at_most);

}  // namespace audio::detail
