#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The request for real-time scheduling of a stream's threads, made off the
// audio path: a thread of its own asks (directly, or through rtkit, which
// takes any thread's id) while the worker plays on at normal priority, so
// that a broker that answers late or never holds no sound back, and a late
// grant still applies. The worker says when to ask: once the device buffer
// has been filled and the device has started, so that its first long
// stretch (the first block's page faults, the initial fill) runs before it
// is real-time and can never overrun RLIMIT_RTTIME.
namespace audio::detail {

class RealtimeRequest {
public:
    // `device_threads`: the threads the device started for this stream.
    explicit RealtimeRequest(std::vector<pid_t> device_threads);
    // Ends a pending exchange within a short step, then forgets the threads.
    ~RealtimeRequest();
    // From now on nothing more is asked, and an exchange under way ends
    // within a short step.
    void cancel();
    RealtimeRequest(const RealtimeRequest&) = delete;
    RealtimeRequest& operator=(const RealtimeRequest&) = delete;

    // Called by the worker, for itself: asks from now on. Never waits.
    void ask_for(pid_t worker);

    // How many threads were granted, once the request has been answered.
    std::size_t granted() const { return granted_.load(std::memory_order_acquire); }
    bool answered() const { return answered_.load(std::memory_order_acquire); }

private:
    enum Phase : int { waiting, asked, closing };

    // How long the whole exchange with a broker may take: long enough for a
    // broker that consults the desktop's policy first, and since nothing
    // waits for it, it costs only this thread.
    static constexpr std::chrono::seconds exchange_limit{10};

    void run();

    std::vector<pid_t> device_threads_;
    std::vector<pid_t> raised_;
    std::atomic<pid_t> worker_{0};
    std::atomic<int> phase_{waiting};
    std::atomic<bool> closing_{false};
    std::atomic<std::size_t> granted_{0};
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

}  // namespace audio::detail
