#include "realtime_watchdog.hpp"

#include "realtime_limit.hpp"
#include "realtime_priority.hpp"

namespace audio::detail {

std::chrono::nanoseconds RunSinceWake::observe(const ThreadStatus& status, Clock::time_point now) {
    if (!seen_ || !status.runnable) {
        // Asleep (or first seen): any run starts after this look.
        woke_after_ = now;
    } else if (status.sleeps != sleeps_) {
        // It slept after the last look read its count.
        woke_after_ = last_look_;
    }
    seen_ = true;
    sleeps_ = status.sleeps;
    last_look_ = now;
    return now - woke_after_;
}

RealtimeWatchdog::RealtimeWatchdog(const std::vector<ThreadId>& threads) {
    threads_.reserve(threads.size());
    for (const ThreadId& id : threads) {
        ThreadStatusFile file(id);
        if (file.open()) threads_.push_back(Watched{id, std::move(file), {}});
    }
}

std::vector<ThreadId> RealtimeWatchdog::watched() const {
    std::vector<ThreadId> ids;
    for (const Watched& w : threads_) ids.push_back(w.id);
    return ids;
}

std::chrono::microseconds RealtimeWatchdog::look() {
    const std::optional<RunBudget> budget = current_run_budget();
    for (Watched& w : threads_) {
        if (!w.file.open()) continue;
        const auto now = RunSinceWake::Clock::now();
        ThreadStatus status;
        switch (w.file.read(buffer_, status)) {
            case ThreadStatusFile::Read::ended:
                // Its id may go to another thread, which is not ours to watch.
                continue;
            case ThreadStatusFile::Read::failed:
                // Unseen is unsafe: it may be spinning.
                drop_to_normal_if_realtime(w.id.tid);
                continue;
            case ThreadStatusFile::Read::ok:
                break;
        }
        // In the budget's unit: an unbounded budget is the largest count.
        const auto run =
            std::chrono::duration_cast<std::chrono::microseconds>(w.run.observe(status, now));
        if (!budget || run >= budget->run) drop_to_normal_if_realtime(w.id.tid);
    }
    return budget ? budget->period : std::chrono::microseconds(1000);
}

// Not inlined, so that the array is on a frame of its own below the caller's.
[[gnu::noinline]] void touch_stack() {
    volatile char stretch[64 * 1024];
    for (std::size_t i = 0; i < sizeof stretch; i += 256) stretch[i] = 0;
}

}  // namespace audio::detail
