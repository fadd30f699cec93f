#pragma once

#include <sys/types.h>

#include <functional>
#include <span>
#include <vector>

#include "rtkit_client.hpp"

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

// Runs `work` (opening a device) on a thread of its own and returns the
// threads that `work` started and that are still running: they are told
// from threads that other parts of the process start meanwhile by the
// scheduling policy they take from the thread that made them, which is a
// marked one (SCHED_BATCH, or SCHED_OTHER when the caller runs SCHED_BATCH).
// The threads found are given the caller's normal policy back; none are
// found when the mark cannot be set.
std::vector<pid_t> threads_started_by(const std::function<void()>& work);

// Asks for real-time scheduling for each thread of this process in `threads`:
// SCHED_FIFO directly where the system grants it (privilege, or within
// RLIMIT_RTPRIO), else through rtkit on the system D-Bus, within `bound`.
// Under a finite RLIMIT_RTTIME each thread is guarded first (an overrun
// costs it its priority, not the process). The threads keep the flag that
// makes threads they create start at normal priority. Returns how many
// threads were granted.
std::size_t make_realtime(std::span<const pid_t> threads, const ExchangeBound& bound);

}  // namespace audio::detail
