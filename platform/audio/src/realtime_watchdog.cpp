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

RealtimeWatchdog::RealtimeWatchdog(const std::vector<ThreadId>& threads,
                                   std::pmr::memory_resource* memory)
    : threads_(memory) {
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

std::size_t RealtimeWatchdog::memory_for(std::size_t threads) {
    return threads * sizeof(Watched) + alignof(Watched);
}

std::chrono::microseconds RealtimeWatchdog::look(std::span<char> buffer) {
    const std::optional<RunBudget> budget = current_run_budget();
    for (Watched& w : threads_) {
        if (!w.file.open()) continue;
        const auto now = RunSinceWake::Clock::now();
        ThreadStatus status;
        switch (w.file.read(buffer, status)) {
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

}  // namespace audio::detail
