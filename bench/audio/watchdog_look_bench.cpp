// The cost of one look of the stream's real-time watchdog at two threads of
// this process, which sleep at normal scheduling throughout: the look reads
// what it reads of each and drops nothing. The watchdog looks once per
// period, 100 times a second under a 200 ms limit, on a real-time thread
// above the sound's, so its cost is taken from the sound's processor.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "process_threads.hpp"
#include "realtime_watchdog.hpp"

namespace {

// Threads that wait, asleep, until the benchmark ends.
class SleepingThreads {
public:
    explicit SleepingThreads(int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                ids_.push_back(gettid());
                started_.notify_all();
                stop_.wait(lock, [this] { return stopping_; });
            });
        }
        std::unique_lock lock(mutex_);
        started_.wait(lock, [&] { return ids_.size() == threads_.size(); });
    }
    ~SleepingThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    SleepingThreads(const SleepingThreads&) = delete;
    SleepingThreads& operator=(const SleepingThreads&) = delete;

    std::vector<pid_t> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::vector<pid_t> ids_;
    std::vector<std::thread> threads_;
};

// The limit the watchdog guards in the program's usual case: 200 ms, as
// rtkit grants it. Lowering a limit needs no privilege.
bool limit_real_time_to_200_ms() {
    const rlimit limit{200'000, 200'000};
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

void BM_WatchdogLook(benchmark::State& state) {
    if (!limit_real_time_to_200_ms()) {
        state.SkipWithError("cannot set RLIMIT_RTTIME");
        return;
    }
    SleepingThreads sleeping(static_cast<int>(state.range(0)));
    std::vector<audio::detail::ThreadId> watched;
    for (const pid_t tid : sleeping.ids()) {
        const std::optional<audio::detail::ThreadId> id = audio::detail::identify_thread(tid);
        if (!id) {
            state.SkipWithError("cannot identify a sleeping thread");
            return;
        }
        watched.push_back(*id);
    }
    audio::detail::RealtimeWatchdog watchdog(watched);
    std::array<char, audio::detail::RealtimeWatchdog::read_buffer_bytes> buffer{};

    std::chrono::microseconds next{0};
    for (auto _ : state) {
        next = watchdog.look(buffer);
        benchmark::DoNotOptimize(next);
    }
    // The period it asks to sleep until the next look, in µs (10 000 under 200 ms).
    state.counters["period_us"] = static_cast<double>(next.count());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_WatchdogLook)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
