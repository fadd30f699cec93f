#include "realtime_request.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <optional>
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
    leave_realtime_scheduling();
    phase_.wait(waiting, std::memory_order_acquire);
    if (phase_.load(std::memory_order_acquire) != asked) return;
    std::vector<ThreadId> candidates{ThreadId{worker_tid_.load(std::memory_order_relaxed),
                                              worker_started_.load(std::memory_order_relaxed)}};
    candidates.insert(candidates.end(), device_threads_.begin(), device_threads_.end());
    // The watchdog looks from before the first thread is raised, on a thread
    // of its own: the exchange may wait for a broker of normal priority that
    // cannot answer on one CPU while a raised thread spins. Only the threads
    // it could open are raised.
    WatchStart start;
    std::atomic<bool> unwatched{false};
    std::thread watchdog;
    try {
        watchdog = std::thread([&] { watch(candidates, start, unwatched); });
    } catch (const std::system_error&) {
        answered_.store(true, std::memory_order_release);
        return;
    }
    start.ready.wait(false, std::memory_order_acquire);
    const ExchangeBound bound{std::chrono::steady_clock::now() + exchange_limit_, &closing_};
    RaiseResult result;
    if (start.watchdog != 0 && !start.watched.empty()) {
        result = make_realtime(start.watchdog, start.watched, bound);
    }
    granted_.store(result.granted, std::memory_order_release);
    answered_.store(true, std::memory_order_release);
    // A raise asked for may still be carried out, until the request ends.
    if (!result.asked) unwatched.store(true, std::memory_order_release);
    watchdog.join();
}

void RealtimeRequest::watch(const std::vector<ThreadId>& candidates, WatchStart& start,
                            const std::atomic<bool>& unwatched) {
    pthread_setname_np(pthread_self(), "audio rt watch");
    leave_realtime_scheduling();
    touch_stack();
    std::optional<RealtimeWatchdog> watchdog;
    std::chrono::microseconds period{0};
    try {
        watchdog.emplace(candidates);
        start.watched = watchdog->watched();
        start.watchdog = gettid();
        period = watchdog->look();
    } catch (const std::bad_alloc&) {
        // Nothing is raised without a watchdog.
        start.watched.clear();
        start.watchdog = 0;
    }
    start.ready.store(true, std::memory_order_release);
    start.ready.notify_one();
    if (start.watchdog == 0) return;
    while (!ending_.load(std::memory_order_acquire) && !unwatched.load(std::memory_order_acquire)) {
        timespec pause{0,
                       static_cast<long>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(period).count())};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        period = watchdog->look();
    }
}

}  // namespace audio::detail
