#include "realtime_limit.hpp"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace audio::detail {

namespace {

// Below this the warning could come too late: the kernel looks at the limit
// once per scheduler tick (up to 10 ms) and the handler needs one to run.
constexpr rlim_t shortest_guarded_limit_us = 20000;

// Lock-free slots the handler can read at any moment: 0 is a free slot.
std::array<std::atomic<pid_t>, 32> watched{};
// The soft limit chosen for the hard limit in force: after each SIGXCPU the
// kernel raises the soft limit by a second, which may take it past the hard
// one, so that the next overrun would be killed without a warning.
std::atomic<rlim_t> chosen_soft{RLIM_INFINITY};
// What SIGXCPU did before the handler was installed.
struct sigaction previous {};
// Whether the host's own soft limit was below its hard one when the handler
// was installed: else it never asked for a warning, and a warning that only
// the lowered soft limit gave (for a real-time thread of the host's) must
// not end the process where the hard limit would not have yet.
bool host_asked_for_warning = false;
std::once_flag installed;

bool is_watched(pid_t thread) {
    for (const auto& slot : watched) {
        if (slot.load(std::memory_order_acquire) == thread) return true;
    }
    return false;
}

bool is_realtime(pid_t thread) {
    const int policy = sched_getscheduler(thread);
    if (policy < 0) return false;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

void drop_to_normal(pid_t thread) {
    sched_param param{};
    param.sched_priority = 0;
    sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
}

void restore_soft_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
    const rlim_t soft = std::min(chosen_soft.load(std::memory_order_acquire), limit.rlim_max);
    if (limit.rlim_cur == soft) return;
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_RTTIME, &limit);
}

// Hands a signal that is not about our threads to what the host had.
void pass_on(int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    if (previous.sa_handler == SIG_DFL) {
        if (info != nullptr && info->si_code == SI_KERNEL && !host_asked_for_warning) return;
        // The default action, as if no handler had been installed: the
        // signal is blocked while this runs and taken again on return.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

// Only system calls and lock-free atomics: safe in a signal handler.
void on_cpu_limit(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    bool ours = false;
    if (info != nullptr && info->si_code == SI_KERNEL) {
        const pid_t self = gettid();
        if (is_watched(self) && is_realtime(self)) {
            // The kernel signals the thread that overran unless it blocks
            // the signal.
            drop_to_normal(self);
            ours = true;
        } else {
            // A thread that blocks signals (a sound server client's, say)
            // overran, or a thread outside our care: which one cannot be
            // told, so every real-time thread of ours gives its priority up.
            for (const auto& slot : watched) {
                const pid_t thread = slot.load(std::memory_order_acquire);
                if (thread != 0 && is_realtime(thread)) {
                    drop_to_normal(thread);
                    ours = true;
                }
            }
        }
        if (ours) restore_soft_limit();
    }
    errno = saved_errno;
    if (!ours) pass_on(signal, info, context);
}

void install_handler() {
    struct sigaction action {};
    action.sa_sigaction = on_cpu_limit;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXCPU, &action, &previous);
}

}  // namespace

bool guard_realtime_limit(std::optional<rlim_t> hard_at_most) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const bool warned_before = limit.rlim_cur < limit.rlim_max;
    if (hard_at_most && limit.rlim_max > *hard_at_most) limit.rlim_max = *hard_at_most;
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    // No limit at all (RLIM_INFINITY is the largest value): nothing to guard.
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < shortest_guarded_limit_us) {
        return false;
    }
    // Without a hard limit there is no kill to stay clear of, but a finite
    // soft limit still sends SIGXCPU, whose default action ends the process.
    if (limit.rlim_max != RLIM_INFINITY) {
        limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max / 2);
    }
    chosen_soft.store(limit.rlim_cur, std::memory_order_release);
    // Installed before the limit can warn.
    std::call_once(installed, [&] {
        host_asked_for_warning = warned_before;
        install_handler();
    });
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool watch_realtime_thread(pid_t thread) {
    if (is_watched(thread)) return true;
    for (auto& slot : watched) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, thread, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void forget_realtime_thread(pid_t thread) {
    for (auto& slot : watched) {
        pid_t expected = thread;
        slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

}  // namespace audio::detail
