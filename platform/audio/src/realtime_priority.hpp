#pragma once

#include <sys/types.h>

#include <span>
#include <vector>

// Real-time scheduling for the threads that keep the device fed: the stream's
// worker and whatever threads the device itself runs (a sound server's client
// thread inside an ALSA plugin, say). A thread that is refused plays on at
// normal priority; nothing is printed either way.
namespace audio::detail {

// The real-time priority asked for: low among real-time threads, below the
// sound server's own (which feed the card), above every normal thread.
inline constexpr int wanted_realtime_priority = 4;

// The threads of this process now.
std::vector<pid_t> process_threads();

// The threads of this process that are not in `before` (sorted).
std::vector<pid_t> threads_started_since(const std::vector<pid_t>& before);

// Asks for real-time scheduling for each thread of this process in `threads`:
// SCHED_FIFO directly where the system grants it (privilege, or within
// RLIMIT_RTPRIO), else through rtkit on the system D-Bus. The threads keep
// the flag that makes threads they create start at normal priority. Returns
// how many threads were granted.
std::size_t make_realtime(std::span<const pid_t> threads);

}  // namespace audio::detail
