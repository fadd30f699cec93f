#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>

// RLIMIT_RTTIME bounds how long a real-time thread may run without sleeping:
// past the soft limit the kernel sends SIGXCPU, past the hard one SIGKILL,
// which ends the whole process. So that no real-time thread of ours can ever
// end the process, the soft limit is kept well below the hard one and a
// SIGXCPU handler drops the thread that overran to normal scheduling: it
// loses its priority, the programme plays on.
//
// The handler is process-wide, so it is installed only when a thread of ours
// is about to become real-time under a finite limit, and it stays out of the
// host's way: a SIGXCPU that is not about one of our threads (sent by a
// process, or raised while none of them is real-time, such as RLIMIT_CPU's)
// goes on to whatever the host had installed before, the default action
// included (but a kernel's warning that only the lowered soft limit gave is
// not taken for a reason to end the process). Installed once and never
// removed, so that a handler the host installs later is never undone.
namespace audio::detail {

// Makes a real-time thread safe under the current RLIMIT_RTTIME, with its
// hard limit first lowered to `hard_at_most` when given (a broker grants
// only within its own limit): lowers the soft limit to half the hard one
// and installs the handler (a finite soft limit under an unlimited hard one
// is kept, with the handler). With no limit at all nothing is needed and
// nothing is changed. False when the limits cannot be set, or the hard
// limit is too short (under 20 ms) to warn in time: then no thread may
// become real-time.
bool guard_realtime_limit(std::optional<rlim_t> hard_at_most = std::nullopt);

// The threads of this process whose overrun the handler answers for. A
// thread is watched before it becomes real-time and forgotten once it has
// stopped; there is room for a few dozen at once (false when full: such a
// thread must not be raised).
bool watch_realtime_thread(pid_t thread);
void forget_realtime_thread(pid_t thread);

}  // namespace audio::detail
