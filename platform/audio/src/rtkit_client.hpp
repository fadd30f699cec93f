#pragma once

#include <sys/types.h>

#include <span>

namespace audio::detail {

// Asks rtkit (the desktop's real-time broker on the system D-Bus) to make
// each of `threads` (threads of this process) round-robin real-time at
// `priority`, or at rtkit's maximum when that is lower. rtkit grants only to
// processes whose RLIMIT_RTTIME is within its own limit: the limit is lowered
// to that first. Returns how many threads were granted; 0 without a bus or
// without rtkit.
std::size_t rtkit_make_realtime(std::span<const pid_t> threads, int priority);

}  // namespace audio::detail
