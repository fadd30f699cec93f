#include "realtime_priority.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "realtime_limit.hpp"

namespace audio::detail {

namespace {

bool set_fifo(pid_t thread, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// The watchdog's priority where the process may raise threads itself: the
// wanted one, or the highest that RLIMIT_RTPRIO allows when that is lower
// (the threads it watches run one below).
std::optional<int> raise_watchdog_directly(pid_t watchdog) {
    if (set_fifo(watchdog, watchdog_priority)) return watchdog_priority;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 2 ||
        limit.rlim_cur >= static_cast<rlim_t>(watchdog_priority)) {
        return std::nullopt;
    }
    const int priority = static_cast<int>(limit.rlim_cur);
    if (!set_fifo(watchdog, priority)) return std::nullopt;
    return priority;
}

int normal_policy_of(pid_t thread) {
    const int policy = sched_getscheduler(thread);
    return policy < 0 ? -1 : policy & ~SCHED_RESET_ON_FORK;
}

struct Scheduling {
    int policy = -1;
    cpu_set_t cpus{};
    bool operator==(const Scheduling& o) const {
        return policy == o.policy && CPU_EQUAL(&cpus, &o.cpus);
    }
};

std::optional<Scheduling> scheduling_of(pid_t thread) {
    Scheduling s;
    s.policy = normal_policy_of(thread);
    if (s.policy < 0) return std::nullopt;
    CPU_ZERO(&s.cpus);
    if (sched_getaffinity(thread, sizeof s.cpus, &s.cpus) != 0) return std::nullopt;
    return s;
}

// A policy and CPU set that no thread in `threads` has: the caller's other
// normal policy first, then its own, each with all the caller's CPUs and
// then with all but one.
std::optional<Scheduling> unique_mark(const Scheduling& restored,
                                      const std::vector<pid_t>& threads) {
    std::vector<Scheduling> taken;
    for (pid_t thread : threads) {
        if (auto s = scheduling_of(thread)) taken.push_back(*s);
    }
    const int other = restored.policy == SCHED_BATCH ? SCHED_OTHER : SCHED_BATCH;
    std::vector<cpu_set_t> cpu_choices{restored.cpus};
    if (CPU_COUNT(&restored.cpus) > 1) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &restored.cpus)) continue;
            cpu_set_t fewer = restored.cpus;
            CPU_CLR(cpu, &fewer);
            cpu_choices.push_back(fewer);
        }
    }
    for (const int policy : {other, restored.policy}) {
        for (const cpu_set_t& cpus : cpu_choices) {
            Scheduling mark{policy, cpus};
            if (mark == restored) continue;
            if (std::find(taken.begin(), taken.end(), mark) == taken.end()) return mark;
        }
    }
    return std::nullopt;
}

// The policy first: it is the change that may be refused (leaving
// SCHED_IDLE takes a right), and then nothing has changed.
bool apply(pid_t thread, const Scheduling& s) {
    sched_param param{};
    return sched_setscheduler(thread, s.policy, &param) == 0 &&
           sched_setaffinity(thread, sizeof s.cpus, &s.cpus) == 0;
}

// What the set-up thread hands back.
struct SetUp {
    std::vector<ThreadId> found;
    std::exception_ptr failure;  // what `work` threw, for the caller
};

// The threads since `before` that carry `mark` (the caller's thread, which
// is in `before`, never is one), given the caller's scheduling back.
std::vector<ThreadId> take_marked(const std::vector<pid_t>& before, const Scheduling& mark,
                                  const Scheduling& restored) {
    const auto since = threads_started_since(before);
    std::vector<ThreadId> started;
    for (pid_t thread : since.value_or(std::vector<pid_t>{})) {
        if (scheduling_of(thread) != mark) continue;
        // Identified before the scheduling changes, so that a thread that
        // ends meanwhile is not taken for a later one with its id.
        const auto id = identify_thread(thread);
        if (id && apply(thread, restored)) started.push_back(*id);
    }
    return started;
}

// On the set-up thread: leaves an inherited real-time policy (a device
// thread started here would take it, unwatched), takes a mark where one is
// free, runs `work` and finds the threads that carry the mark. Out of
// memory before `work`, it runs unmarked; after it, nothing is found.
void set_up_marked(const std::function<void()>& work, SetUp& out) {
    // Threads made by the caller (and by the rest of the process, as a rule)
    // run the caller's scheduling; a real-time or idle caller's threads get
    // the ordinary policy back.
    const std::optional<Scheduling> caller = scheduling_of(0);
    if (caller && (caller->policy == SCHED_FIFO || caller->policy == SCHED_RR)) {
        // Left without SCHED_RESET_ON_FORK, which only a privilege could take
        // off again for the mark.
        const sched_param none{};
        sched_setscheduler(0, SCHED_OTHER, &none);
    }
    Scheduling restored;
    if (caller) {
        restored = *caller;
        if (restored.policy != SCHED_BATCH) restored.policy = SCHED_OTHER;
    }
    // Listed from this thread, so that it is among the threads that were
    // there before, and never taken for one the work started.
    std::optional<std::vector<pid_t>> before;
    std::optional<Scheduling> mark;
    try {
        before = process_threads();
        if (caller && before) mark = unique_mark(restored, *before);
    } catch (const std::bad_alloc&) {
        mark.reset();
    }
    const bool marked = mark && apply(0, *mark);
    try {
        work();
    } catch (...) {
        out.failure = std::current_exception();
        return;
    }
    if (!marked) return;
    try {
        out.found = take_marked(*before, *mark, restored);
    } catch (const std::bad_alloc&) {
        out.found.clear();
    }
}

// Where no set-up thread can start: `work` runs on the caller's thread,
// unmarked, so no device thread is found, and a real-time caller takes
// SCHED_RESET_ON_FORK for the while, so that the threads it starts run at
// normal scheduling (it gives the flag back where it may: clearing it takes
// a privilege).
void set_up_here(const std::function<void()>& work) {
    const int policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    const int base = policy < 0 ? -1 : policy & ~SCHED_RESET_ON_FORK;
    const bool flagged = (base == SCHED_FIFO || base == SCHED_RR) && base == policy &&
                         sched_setscheduler(0, base | SCHED_RESET_ON_FORK, &param) == 0;
    struct GiveBack {
        bool flagged;
        int policy;
        sched_param param;
        ~GiveBack() {
            if (flagged) sched_setscheduler(0, policy, &param);
        }
    } give_back{flagged, base, param};
    work();
}

}  // namespace

std::vector<ThreadId> threads_started_by(const std::function<void()>& work) {
    // One set-up at a time in the whole process: two that overlapped would
    // each find the other's threads with their own, since the second chose
    // its mark before the first's threads carried theirs.
    static std::mutex one_at_a_time;
    const std::scoped_lock lock(one_at_a_time);
    SetUp set_up;
    try {
        std::thread([&] { set_up_marked(work, set_up); }).join();
    } catch (const std::system_error&) {
        set_up_here(work);
        return {};
    } catch (const std::bad_alloc&) {
        set_up_here(work);
        return {};
    }
    if (set_up.failure) std::rethrow_exception(set_up.failure);
    return std::move(set_up.found);
}

void drop_to_normal_if_realtime(pid_t thread) {
    const int policy = normal_policy_of(thread);
    if (policy != SCHED_FIFO && policy != SCHED_RR) return;
    sched_param param{};
    sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
}

void leave_realtime_scheduling() { drop_to_normal_if_realtime(0); }

bool still_the_thread_raised(const ThreadId& thread) {
    // Ended since (or unreadable), it was the thread raised.
    const auto now = identify_thread(thread.tid);
    if (!now || *now == thread) return true;
    drop_to_normal_if_realtime(thread.tid);
    return false;
}

RaiseResult make_realtime(pid_t watchdog, std::span<const ThreadId> threads,
                          const ExchangeBound& bound) {
    std::vector<ThreadId> running;
    for (const ThreadId& thread : threads) {
        if (still_running(thread)) running.push_back(thread);
    }
    if (running.empty() || !current_run_budget()) return {};
    const auto top = raise_watchdog_directly(watchdog);
    if (!top) return rtkit_make_realtime(watchdog, watchdog_priority, running, bound);
    // Raised here, every thread is: one the process may not raise itself
    // stays normal rather than go to rtkit, which would lower the hard
    // limit under the threads raised already.
    RaiseResult result{0, true};
    for (const ThreadId& thread : running) {
        if (set_fifo(thread.tid, *top - 1) && still_the_thread_raised(thread)) ++result.granted;
    }
    return result;
}

}  // namespace audio::detail
