#include "realtime_request.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <memory_resource>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "fork_proof_thread.hpp"
#include "realtime_priority.hpp"
#include "realtime_watchdog.hpp"

namespace audio::detail {

namespace {

// The watchdog's stack: its looks go a few frames deep, and the read
// buffer lies on it; the rest is room for a sanitizer's larger frames.
// ThreadSanitizer keeps about 1 MB of its own per thread in the thread's
// static TLS, which glibc puts at the top of a stack it is given.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t watch_stack_bytes = 2 * 1024 * 1024;
#else
constexpr std::size_t watch_stack_bytes = 256 * 1024;
#endif

}  // namespace

RealtimeRequest::RealtimeRequest(std::vector<ThreadId> device_threads,
                                 std::chrono::milliseconds exchange_limit)
    : device_threads_(std::move(device_threads)), exchange_limit_(exchange_limit) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to ask with: refused, and the sound plays on.
        answered_.store(true, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // No memory for its start: refused the same way.
        answered_.store(true, std::memory_order_release);
    }
}

RealtimeRequest::~RealtimeRequest() {
    cancel();
    ending_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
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
    if (phase_.load(std::memory_order_acquire) == asked) {
        try {
            ask_and_watch();
        } catch (const std::bad_alloc&) {
            // Out of memory before anything was raised: refused.
        } catch (const std::system_error&) {
            // The watchdog's thread could not start: nothing is raised.
        }
    }
    answered_.store(true, std::memory_order_release);
}

void RealtimeRequest::ask_and_watch() {
    std::vector<ThreadId> candidates{ThreadId{worker_tid_.load(std::memory_order_relaxed),
                                              worker_started_.load(std::memory_order_relaxed)}};
    candidates.insert(candidates.end(), device_threads_.begin(), device_threads_.end());
    // The watchdog looks from before the first thread is raised, on a thread
    // of its own: the exchange may wait for a broker of normal priority that
    // cannot answer on one CPU while a raised thread spins. Only the threads
    // it could open are raised.
    WatchStart start;
    std::atomic<bool> unwatched{false};
    const ForkProofThread watchdog(
        watch_stack_bytes, RealtimeWatchdog::memory_for(candidates.size()),
        [&](std::span<std::byte> arena) { watch(arena, candidates, start, unwatched); });
    start.ready.wait(false, std::memory_order_acquire);
    const ExchangeBound bound{std::chrono::steady_clock::now() + exchange_limit_, &closing_};
    RaiseResult result;
    if (start.watchdog != 0 && !start.watched.empty()) {
        try {
            result = make_realtime(start.watchdog, start.watched, bound);
        } catch (const std::bad_alloc&) {
            // Whatever was raised goes back to normal scheduling. A broker
            // may still carry out a raise it was asked for: still watched.
            for (const ThreadId& thread : start.watched) {
                if (still_running(thread)) drop_to_normal_if_realtime(thread.tid);
            }
            result = RaiseResult{0, true};
        }
    }
    granted_.store(result.granted, std::memory_order_release);
    answered_.store(true, std::memory_order_release);
    // A raise asked for may still be carried out, until the request ends.
    if (!result.asked) unwatched.store(true, std::memory_order_release);
}

// On the watchdog's thread. Until `start` is ready nothing is raised, so
// what comes before may allocate and wait; from then on the thread writes
// only to its stack and arena.
void RealtimeRequest::watch(std::span<std::byte> arena, const std::vector<ThreadId>& candidates,
                            WatchStart& start, const std::atomic<bool>& unwatched) {
    pthread_setname_np(pthread_self(), "audio rt watch");
    std::pmr::monotonic_buffer_resource memory(arena.data(), arena.size(),
                                               std::pmr::null_memory_resource());
    std::array<char, RealtimeWatchdog::read_buffer_bytes> buffer{};
    std::optional<RealtimeWatchdog> watchdog;
    std::chrono::microseconds period{0};
    try {
        watchdog.emplace(candidates, &memory);
        start.watched = watchdog->watched();
        start.watchdog = gettid();
        period = watchdog->look(buffer);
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
        period = watchdog->look(buffer);
    }
    // Nothing left to watch: what the thread's end does (glibc's own
    // writes) may wait.
    leave_realtime_scheduling();
}

}  // namespace audio::detail
