#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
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
// `watchdog` (when given) and then each of `threads` (threads of this
// process) round-robin real-time, the watchdog at `ceiling` and the others
// one below, or as high as rtkit allows (at least 2 for the watchdog).
// Without `watchdog`, `ceiling` is the priority the watchdog already runs
// at. rtkit grants only to processes whose hard RLIMIT_RTTIME is within its
// own limit: the limit is lowered to that first (realtime_limit.hpp), and
// left alone when rtkit's priorities are too low or its limit too short to
// guard. Nothing is raised when the watchdog is refused. The whole
// exchange, the connection to the bus included, ends by `bound`, and
// nothing is sent once it has ended. Returns how many of `threads` were
// granted; 0 without a bus, without rtkit, or when the bound ran out.
std::size_t rtkit_make_realtime(std::optional<pid_t> watchdog, int ceiling,
                                std::span<const pid_t> threads, const ExchangeBound& bound);

}  // namespace audio::detail
