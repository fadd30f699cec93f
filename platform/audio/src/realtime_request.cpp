#include "realtime_request.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "realtime_priority.hpp"
#include "realtime_watchdog.hpp"

namespace audio::detail {

RealtimeRequest::RealtimeRequest(std::vector<ThreadId> device_threads,
                                 std::chrono::milliseconds exchange_limit)
    : device_threads_(std::move(device_threads)),
      exchange_limit_(exchange_limit),
      thread_([this] { run(); }) {}

RealtimeRequest::~RealtimeRequest() {
    cancel();
    ending_.store(true, std::memory_order_release);
    thread_.join();
}

void RealtimeRequest::cancel() {
    closing_.store(true, std::memory_order_release);
    phase_.store(closing, std::memory_order_release);
    phase_.notify_one();
}

void RealtimeRequest::ask_for(const ThreadId& worker) {
    worker_tid_.store(worker.tid, std::memory_order_relaxed);
    worker_started_.store(worker.started, std::memory_order_relaxed);
    int expected = waiting;
    if (phase_.compare_exchange_strong(expected, asked, std::memory_order_acq_rel)) {
        phase_.notify_one();
    }
}

void RealtimeRequest::run() {
    pthread_setname_np(pthread_self(), "audio rt ask");
    phase_.wait(waiting, std::memory_order_acquire);
    if (phase_.load(std::memory_order_acquire) != asked) return;
    std::vector<ThreadId> raised{ThreadId{worker_tid_.load(std::memory_order_relaxed),
                                          worker_started_.load(std::memory_order_relaxed)}};
    raised.insert(raised.end(), device_threads_.begin(), device_threads_.end());
    // The watchdog looks from before the first thread is raised, on a thread
    // of its own: the exchange may wait for a broker of normal priority that
    // cannot answer on one CPU while a raised thread spins.
    std::atomic<pid_t> watchdog_tid{0};
    std::atomic<bool> unwatched{false};
    std::thread watchdog;
    try {
        watchdog = std::thread([&] {
            pthread_setname_np(pthread_self(), "audio rt watch");
            watchdog_tid.store(gettid(), std::memory_order_release);
            watchdog_tid.notify_one();
            watch(raised, unwatched);
        });
    } catch (const std::system_error&) {
        answered_.store(true, std::memory_order_release);
        return;
    }
    watchdog_tid.wait(0, std::memory_order_acquire);
    const ExchangeBound bound{std::chrono::steady_clock::now() + exchange_limit_, &closing_};
    const std::size_t granted = make_realtime(watchdog_tid.load(), raised, bound);
    granted_.store(granted, std::memory_order_release);
    answered_.store(true, std::memory_order_release);
    if (granted == 0) unwatched.store(true, std::memory_order_release);
    watchdog.join();
}

void RealtimeRequest::watch(const std::vector<ThreadId>& raised,
                            const std::atomic<bool>& unwatched) {
    RealtimeWatchdog watchdog(raised);
    while (!ending_.load(std::memory_order_acquire) && !unwatched.load(std::memory_order_acquire)) {
        const auto period = watchdog.look();
        timespec pause{0,
                       static_cast<long>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(period).count())};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
}

}  // namespace audio::detail
