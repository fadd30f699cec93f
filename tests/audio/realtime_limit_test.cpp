// Under a finite RLIMIT_RTTIME a real-time thread of ours that runs past it
// loses its priority and the process lives on; a SIGXCPU that is not about
// our threads still reaches the handler the host had. Each case runs in a
// fresh process (the handler is installed once per process), which must exit
// with status 0: killed at the hard limit it would not.
#include "realtime_limit.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "realtime_test_support.hpp"

namespace {

using namespace realtime_test;

std::atomic<int> host_handler_calls{0};
void host_handler(int) { host_handler_calls.fetch_add(1); }

enum Outcome : int {
    ok = 0,
    limit_not_guarded = 10,
    not_raised = 11,
    still_realtime = 12,
    host_saw_our_overrun = 13,
    host_missed_its_signal = 14,
};

struct LimitCase {
    const char* what;
    rlim_t soft;
    rlim_t hard;
    bool host_has_handler;
};

// Raises a watched thread that then never sleeps until it has been dropped
// back to normal scheduling.
int overrun_and_survive(const LimitCase& c) {
    if (c.host_has_handler) signal(SIGXCPU, host_handler);
    rlimit limit{c.soft, c.hard};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return limit_not_guarded;
    if (!audio::detail::guard_realtime_limit()) return limit_not_guarded;

    int outcome = ok;
    std::thread([&] {
        audio::detail::watch_realtime_thread(gettid());
        sched_param param{};
        param.sched_priority = wanted_priority();
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            outcome = not_raised;
            return;
        }
        // Never sleeps: only the kernel's limit ends it. The lock is never
        // contended; it is there because a sanitizer's runtime delivers a
        // signal only when the thread calls into the C library.
        std::mutex never_contended;
        while (is_realtime(sched_getscheduler(0))) {
            std::scoped_lock lock(never_contended);
        }
        if (policy_of(0) != SCHED_OTHER) outcome = still_realtime;
    }).join();
    if (outcome != ok) return outcome;
    if (host_handler_calls != 0) return host_saw_our_overrun;
    if (c.host_has_handler) {
        // A SIGXCPU from elsewhere is the host's.
        pthread_kill(pthread_self(), SIGXCPU);
        if (host_handler_calls != 1) return host_missed_its_signal;
    }
    return ok;
}

TEST(RealtimeLimit, AnOverrunCostsTheThreadItsPriorityNotTheProcess) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LimitCase cases[] = {
        {"soft = hard = 100 ms, SIGXCPU at its default", 100000, 100000, false},
        {"soft = hard = 100 ms, the host handles SIGXCPU", 100000, 100000, true},
        {"soft 100 ms, no hard limit", 100000, RLIM_INFINITY, false},
    };
    rlimit inherited{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &inherited), 0);
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Raising a hard limit takes a privilege the suite may not have.
        if (c.hard > inherited.rlim_max) continue;
        EXPECT_EXIT(_exit(overrun_and_survive(c)), testing::ExitedWithCode(ok), "");
    }
}

int guard_a_limit_too_short() {
    rlimit limit{5000, 5000};
    setrlimit(RLIMIT_RTTIME, &limit);
    return audio::detail::guard_realtime_limit() ? 1 : ok;
}

TEST(RealtimeLimit, ALimitTooShortToWarnInTimeIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(guard_a_limit_too_short()), testing::ExitedWithCode(ok), "");
}

}  // namespace
