#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>
#include <thread>
#include <vector>

#include "process_threads.hpp"

// The request for real-time scheduling of a stream's threads, made off the
// audio path: a thread of its own asks (directly, or through rtkit, which
// takes any thread's id) while the worker plays on at normal priority, so
// that a broker that answers late or never holds no sound back, and a late
// grant still applies. The worker says when to ask: once the device buffer
// has been filled and the device has started, so that its first long
// stretch (the first block's page faults, the initial fill) runs before it
// is real-time. A watchdog thread of the request's, raised first and above
// the others, watches them (realtime_watchdog.hpp) from before the first
// is raised; once any raise was asked for, it watches them for as long as
// the request lives, since a broker may carry out a raise after the
// exchange was cancelled or ran out of time. The request's threads start
// at normal scheduling whatever their creator's. The watchdog runs on a
// thread whose writes no fork() of the host's can make wait
// (fork_proof_thread.hpp). Out of memory, or a thread that cannot start,
// is a refusal: nothing is raised, and the sound plays on.
namespace audio::detail {

class RealtimeRequest {
public:
    // `device_threads`: the threads the device started for this stream.
    // `exchange_limit`: how long the whole exchange with a broker may take.
    explicit RealtimeRequest(std::vector<ThreadId> device_threads,
                             std::chrono::milliseconds exchange_limit = default_exchange_limit);
    // Ends a pending exchange within a short step, and the watch within a
    // period.
    ~RealtimeRequest();
    // From now on nothing more is asked, and an exchange under way ends
    // within a short step; the threads stay watched until the request ends.
    void cancel();
    RealtimeRequest(const RealtimeRequest&) = delete;
    RealtimeRequest& operator=(const RealtimeRequest&) = delete;

    // Called by the worker, for itself: asks from now on. Never waits.
    void ask_for(const ThreadId& worker);

    // How many threads were granted, once the request has been answered.
    std::size_t granted() const { return granted_.load(std::memory_order_acquire); }
    bool answered() const { return answered_.load(std::memory_order_acquire); }

    // Long enough for a broker that consults the desktop's policy first, and
    // since nothing waits for it, it costs only this thread.
    static constexpr std::chrono::milliseconds default_exchange_limit{10000};

private:
    enum Phase : int { waiting, asked, closing };

    // What the watchdog hands the request once it has taken its first look.
    struct WatchStart {
        std::atomic<bool> ready{false};
        pid_t watchdog = 0;  // 0: no watchdog, nothing may be raised
        std::vector<ThreadId> watched;
    };

    void run();
    void ask_and_watch();
    void watch(std::span<std::byte> arena, const std::vector<ThreadId>& candidates,
               WatchStart& start, const std::atomic<bool>& unwatched);

    std::vector<ThreadId> device_threads_;
    std::chrono::milliseconds exchange_limit_;
    std::atomic<pid_t> worker_tid_{0};
    std::atomic<std::uint64_t> worker_started_{0};
    std::atomic<int> phase_{waiting};
    std::atomic<bool> closing_{false};
    std::atomic<bool> ending_{false};
    std::atomic<std::size_t> granted_{0};
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

}  // namespace audio::detail
