#include "realtime_watchdog.hpp"

#include <sched.h>
#include <time.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <string>

#include "realtime_limit.hpp"

namespace audio::detail {

namespace {

// The processor-time clock of a thread of this process, as the kernel
// encodes it (what pthread_getcpuclockid gives for a thread of our own):
// the id inverted, shifted past the per-thread flag and the scheduler clock.
clockid_t thread_cpu_clock(pid_t tid) {
    constexpr clockid_t per_thread = 4;
    constexpr clockid_t scheduler_clock = 2;
    return static_cast<clockid_t>(~static_cast<unsigned>(tid) << 3) | per_thread | scheduler_clock;
}

std::optional<std::uint64_t> voluntary_switches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    constexpr std::string_view key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const char* at = line.data() + key.size();
        const char* end = line.data() + line.size();
        while (at < end && (*at == ' ' || *at == '\t')) ++at;
        std::uint64_t n = 0;
        if (std::from_chars(at, end, n).ec != std::errc{}) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

bool is_realtime(pid_t tid) {
    const int policy = sched_getscheduler(tid);
    if (policy < 0) return false;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

void drop_to_normal(pid_t tid) {
    sched_param param{};
    sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
}

}  // namespace

std::optional<RunSample> sample_run(pid_t tid) {
    // The switch count first: a sleep between the two reads then shows at
    // the next look, with the run measured from there.
    const auto sleeps = voluntary_switches(tid);
    if (!sleeps) return std::nullopt;
    timespec used{};
    if (clock_gettime(thread_cpu_clock(tid), &used) != 0) return std::nullopt;
    return RunSample{*sleeps,
                     std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec)};
}

std::chrono::nanoseconds RunSinceSleep::observe(const RunSample& sample) {
    if (!seen_ || sample.sleeps != sleeps_) {
        seen_ = true;
        sleeps_ = sample.sleeps;
        since_ = sample.used;
    }
    return sample.used - since_;
}

RealtimeWatchdog::RealtimeWatchdog(const std::vector<ThreadId>& threads) {
    for (const ThreadId& id : threads) threads_.push_back(Watched{id, {}, false});
}

std::chrono::microseconds RealtimeWatchdog::look() {
    const std::optional<RunBudget> budget = current_run_budget();
    for (Watched& w : threads_) {
        if (w.done) continue;
        const auto sample = sample_run(w.id.tid);
        // Ended: its id may go to another thread, which is not ours to watch.
        if (!sample) {
            w.done = true;
            continue;
        }
        // In the budget's unit: an unbounded budget is the largest count.
        const auto run =
            std::chrono::duration_cast<std::chrono::microseconds>(w.run.observe(*sample));
        if (budget && run < budget->run) continue;
        // Its id may have gone to a later thread since the last look.
        if (!still_running(w.id)) {
            w.done = true;
            continue;
        }
        if (!is_realtime(w.id.tid)) continue;
        drop_to_normal(w.id.tid);
        w.done = true;
    }
    return budget ? budget->period : std::chrono::microseconds(1000);
}

}  // namespace audio::detail
