#include "realtime_limit.hpp"

#include <algorithm>

namespace audio::detail {

namespace {

using std::chrono::microseconds;

// A scheduler tick on the slowest kernels (HZ=100): the kernel may count a
// run up to one tick longer than it was.
constexpr microseconds longest_tick{10000};
// How late a woken watchdog may get to run above a busy thread of ours.
constexpr microseconds wake_margin{2000};
// The shortest limit guarded: it leaves a thread at least 8.5 ms of run
// (its 14.25 ms budget less what a charge may run ahead: a period and the
// wake margin), longer than any block, an update block or a piece of a
// refill after an underrun.
constexpr microseconds shortest_guarded_limit{30000};
constexpr microseconds shortest_period{1000};
constexpr microseconds longest_period{10000};

}  // namespace

std::optional<RunBudget> run_budget(const rlimit& limit) {
    const rlim_t lower = std::min(limit.rlim_cur, limit.rlim_max);
    if (lower == RLIM_INFINITY) return RunBudget{microseconds::max(), longest_period};
    const microseconds allowed{static_cast<microseconds::rep>(
        std::min<rlim_t>(lower, static_cast<rlim_t>(microseconds::max().count())))};
    if (allowed < shortest_guarded_limit) return std::nullopt;
    const microseconds period = std::clamp(allowed / 8, shortest_period, longest_period);
    // A look charges a thread from a moment before its wake, so a thread
    // left at one look has run less than its charge then; it is taken down
    // at the next look, at most a period and the wake margin later, when
    // the kernel's count may be a tick ahead of its run.
    return RunBudget{allowed - period - longest_tick - wake_margin, period};
}

std::optional<RunBudget> current_run_budget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return std::nullopt;
    return run_budget(limit);
}

rlimit with_hard_limit_at_most(rlimit limit, rlim_t hard_at_most) {
    if (limit.rlim_max <= hard_at_most) return limit;
    limit.rlim_max = hard_at_most;
    limit.rlim_cur = std::min(limit.rlim_cur, hard_at_most);
    return limit;
}

bool lower_hard_realtime_limit(rlim_t hard_at_most) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    if (limit.rlim_max <= hard_at_most) return true;
    const rlimit lowered = with_hard_limit_at_most(limit, hard_at_most);
    return setrlimit(RLIMIT_RTTIME, &lowered) == 0;
}

}  // namespace audio::detail
