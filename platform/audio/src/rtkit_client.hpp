#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <span>

namespace audio::detail {

// How long an exchange with the broker may take in all, and the flag that
// ends it early (the stream is closing). Waits are cut into short steps so
// that either ends the exchange at once.
struct ExchangeBound {
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* cancelled = nullptr;

    // How long the next wait may be, in ms; 0 when the exchange is over.
    int next_wait_ms() const;
};

// Asks rtkit (the desktop's real-time broker on the system D-Bus) to make
// each of `threads` (threads of this process) round-robin real-time at
// `priority`, or at rtkit's maximum when that is lower. rtkit grants only to
// processes whose RLIMIT_RTTIME is within its own limit: the limit is lowered
// to that first, and guarded (realtime_limit.hpp). The whole exchange, the
// connection to the bus included, ends by `bound`. Returns how many threads
// were granted; 0 without a bus, without rtkit, or when the bound ran out.
std::size_t rtkit_make_realtime(std::span<const pid_t> threads, int priority,
                                const ExchangeBound& bound);

}  // namespace audio::detail
