#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>

#include "process_threads.hpp"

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

// What a request for real-time scheduling came to: how many threads were
// granted, and whether any raise was asked for at all. A broker may carry
// out a raise it was asked for after the exchange has ended (cancelled, or
// past its bound), so the threads stay watched once one was asked for.
struct RaiseResult {
    std::size_t granted = 0;
    bool asked = false;
};

// Asks rtkit (the desktop's real-time broker on the system D-Bus) to make
// `watchdog` (when given) and then each of `threads` (threads of this
// process) round-robin real-time, the watchdog at `ceiling` and the others
// one below, or as high as rtkit allows (at least 2 for the watchdog).
// Without `watchdog`, `ceiling` is the priority the watchdog already runs
// at. rtkit grants only to processes whose hard RLIMIT_RTTIME is within its
// own limit: the limit is lowered to that first (realtime_limit.hpp), and
// left alone when rtkit's priorities are too low or its limit too short to
// guard; once lowered it stays lowered, granted or not. Nothing is raised
// when the watchdog is refused. rtkit takes a bare thread id, so each
// thread granted is checked once more after the answer: one whose id has
// gone to another thread meanwhile is dropped to normal scheduling and not
// counted. The whole exchange, the connection to the bus included, ends by
// `bound`, and nothing is sent once it has ended. Granted: 0 without a bus,
// without rtkit, or when the bound ran out.
RaiseResult rtkit_make_realtime(std::optional<pid_t> watchdog, int ceiling,
                                std::span<const ThreadId> threads, const ExchangeBound& bound);

}  // namespace audio::detail
