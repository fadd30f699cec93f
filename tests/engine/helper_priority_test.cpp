// The engine's helper threads run at normal priority whatever thread made
// them: a helper made by a real-time thread (which it would take after) drops
// to SCHED_OTHER, one of raised priority (nice below 0) to nice 0, and one at
// nice 0 or lower priority stays as it is. The cases start from the nice this
// process inherited, so that they hold under `nice -n 10` as well.
#include "memory/helper_priority.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "engine/reclaimer.hpp"

namespace {

struct Scheduling {
    int policy = SCHED_OTHER;  // with SCHED_RESET_ON_FORK when set
    int priority = 0;
    int nice = 0;
};

Scheduling current_scheduling() {
    Scheduling s;
    s.policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    s.priority = param.sched_priority;
    s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return s;
}

// Puts the calling thread into `s`; false when the system refuses.
bool enter(const Scheduling& s) {
    sched_param param{};
    param.sched_priority = s.priority;
    if (sched_setscheduler(0, s.policy, &param) != 0) return false;
    const int base = s.policy & ~SCHED_RESET_ON_FORK;
    if (base == SCHED_FIFO || base == SCHED_RR) return true;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), s.nice) == 0;
}

// Runs f on a thread of its own that starts in `s`; false when the system
// does not grant `s`.
template <class F>
bool on_thread_in(const Scheduling& s, F f) {
    bool entered = false;
    std::thread([&] {
        entered = enter(s);
        if (entered) f();
    }).join();
    return entered;
}

bool is_normal(int policy) {
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_OTHER || base == SCHED_BATCH || base == SCHED_IDLE;
}

TEST(HelperPriority, AHelperDropsToNormalPriorityAndNeverRaisesItself) {
    // A real-time thread keeps the nice it had before; back at SCHED_OTHER the
    // helper has that nice again, raised to 0 only if it was below.
    const int inherited = current_scheduling().nice;
    const int normal = std::max(inherited, 0);
    const int lowered = std::min(normal + 7, 19);
    const int batch = std::min(normal + 3, 19);
    struct Case {
        const char* what;
        Scheduling start;
        Scheduling expected;
    };
    const Case cases[] = {
        {"real-time FIFO", {SCHED_FIFO, 10, inherited}, {SCHED_OTHER, 0, normal}},
        {"real-time round-robin", {SCHED_RR, 3, inherited}, {SCHED_OTHER, 0, normal}},
        {"real-time with reset-on-fork",
         {SCHED_FIFO | SCHED_RESET_ON_FORK, 4, inherited},
         {SCHED_OTHER | SCHED_RESET_ON_FORK, 0, normal}},
        {"normal at raised priority", {SCHED_OTHER, 0, -5}, {SCHED_OTHER, 0, 0}},
        {"normal as inherited", {SCHED_OTHER, 0, inherited}, {SCHED_OTHER, 0, normal}},
        {"normal at lowered priority", {SCHED_OTHER, 0, lowered}, {SCHED_OTHER, 0, lowered}},
        {"batch", {SCHED_BATCH, 0, batch}, {SCHED_BATCH, 0, batch}},
    };
    int granted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scheduling after;
        if (!on_thread_in(c.start, [&] {
                engine::run_at_helper_priority();
                after = current_scheduling();
            })) {
            continue;  // needs a privilege this process lacks
        }
        ++granted;
        EXPECT_EQ(after.policy, c.expected.policy);
        EXPECT_EQ(after.priority, 0);
        EXPECT_EQ(after.nice, c.expected.nice);
    }
    EXPECT_GT(granted, 0);
}

// The reclaimer made on a real-time thread (an audio thread's own engine, say)
// destroys what it is handed at normal priority.
TEST(HelperPriority, TheReclaimersHelperIsNotRealTimeWhenMadeByARealTimeThread) {
    struct Probe {
        Scheduling* seen = nullptr;
        Probe(Scheduling* s) : seen(s) {}
        Probe(Probe&& other) noexcept : seen(std::exchange(other.seen, nullptr)) {}
        ~Probe() {
            if (seen != nullptr) *seen = current_scheduling();
        }
    };
    Scheduling on_helper{-1, -1, -1};
    engine::Reclaimer::Sizes sizes;
    sizes.rings = {std::size_t{64} << 20, std::size_t{1} << 20, std::size_t{1} << 20};
    const bool granted = on_thread_in({SCHED_FIFO, 10, 0}, [&] {
        engine::Reclaimer reclaimer(sizes);
        reclaimer.retire(Probe(&on_helper));
        reclaimer.wait_until_idle();
    });
    if (!granted) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    EXPECT_TRUE(is_normal(on_helper.policy)) << "policy " << on_helper.policy;
    EXPECT_EQ(on_helper.priority, 0);
    EXPECT_GE(on_helper.nice, 0);
}

}  // namespace
