// The watchdog's arithmetic against the kernel's, given their inputs: a
// real-time thread that wakes once and then runs without sleeping, looked
// at by a watchdog whose every wake may come late, under a kernel that
// counts the thread's run in 10 ms ticks (HZ=100, the slowest) from its
// wake. The watchdog must drop the thread before the kernel's count
// reaches the limit, wherever the wake falls between looks and the ticks
// fall after it. The kernel counts a tick for each tick that finds the
// thread running, whatever its processor clock says (time stolen by a
// hypervisor, interrupts), so the watchdog is given no processor time at
// all: only what a look reads and when.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "realtime_limit.hpp"
#include "realtime_watchdog.hpp"
#include "thread_status_file.hpp"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::nanoseconds;
using Clock = audio::detail::RunSinceWake::Clock;

// What the kernel and the watchdog are allowed to do, as documented: the
// slowest tick, and how late a woken watchdog may get to look.
constexpr nanoseconds kernel_tick = 10ms;
constexpr nanoseconds latest_wake = 2ms;

enum class Lateness { never, always, every_other };
enum class SeenBefore {
    asleep,          // the looks before the wake found it asleep
    sleeping_often,  // it slept and woke between every two looks, the last time at the wake
};

struct Timeline {
    microseconds limit;
    Lateness lateness;
    SeenBefore before;
    nanoseconds wake_after_look;   // from the look before the wake
    nanoseconds first_tick_after;  // from the wake
};

std::string describe(const Timeline& t) {
    return "limit " + std::to_string(t.limit.count()) + " us, lateness " +
           std::to_string(static_cast<int>(t.lateness)) + ", seen before " +
           std::to_string(static_cast<int>(t.before)) + ", wake " +
           std::to_string(t.wake_after_look.count()) + " ns after a look, first tick " +
           std::to_string(t.first_tick_after.count()) + " ns after the wake";
}

// When the kernel would end the process: at the tick whose count, times the
// tick, reaches the limit (the kernel may count the first tick after the
// wake in full).
nanoseconds kernel_kill(const Timeline& t, nanoseconds wake) {
    const auto ticks = (t.limit + kernel_tick - 1ns) / kernel_tick;
    return wake + t.first_tick_after + (ticks - 1) * kernel_tick;
}

struct Outcome {
    std::optional<nanoseconds> drop;  // when the watchdog took the thread's priority
    nanoseconds kill{0};              // when the kernel would have ended the process
};

// Looks every period (late as the timeline says) until the watchdog drops
// the thread or the kernel would have ended the process.
Outcome play_out(const Timeline& t) {
    rlimit limit{static_cast<rlim_t>(t.limit.count()), static_cast<rlim_t>(t.limit.count())};
    const auto budget = audio::detail::run_budget(limit);
    Outcome outcome;
    if (!budget) return outcome;
    const Clock::time_point origin{};
    audio::detail::RunSinceWake run;
    constexpr int looks_before_wake = 3;
    std::optional<nanoseconds> wake;
    nanoseconds look{0};
    std::uint64_t sleeps = 100;
    for (int k = 0; !wake || look < outcome.kill; ++k) {
        audio::detail::ThreadStatus status;
        status.runnable = k > looks_before_wake || t.before == SeenBefore::sleeping_often;
        // Sleeping often, each sleep shows at the next look; the last one,
        // ended by the wake, at the first look after it.
        if (t.before == SeenBefore::sleeping_often && k <= looks_before_wake + 1) ++sleeps;
        status.sleeps = sleeps;
        const auto charge = run.observe(status, origin + look);
        if (k > looks_before_wake && charge >= budget->run) {
            outcome.drop = look;
            return outcome;
        }
        const bool late =
            t.lateness == Lateness::always || (t.lateness == Lateness::every_other && k % 2 == 0);
        const nanoseconds next = look + budget->period + (late ? latest_wake : 0ns);
        if (k == looks_before_wake) {
            wake = look + t.wake_after_look;
            EXPECT_LT(*wake, next) << describe(t);
            outcome.kill = kernel_kill(t, *wake);
        }
        look = next;
    }
    return outcome;
}

TEST(RealtimeBudget, TheWatchdogDropsAThreadBeforeTheKernelsCountReachesTheLimit) {
    for (const microseconds limit : {30000us, 50000us, 200000us, 1000000us}) {
        const rlimit l{static_cast<rlim_t>(limit.count()), static_cast<rlim_t>(limit.count())};
        const auto budget = audio::detail::run_budget(l);
        ASSERT_TRUE(budget.has_value()) << limit.count();
        const nanoseconds period = budget->period;
        for (const Lateness lateness : {Lateness::never, Lateness::always, Lateness::every_other}) {
            for (const SeenBefore before : {SeenBefore::asleep, SeenBefore::sleeping_often}) {
                for (const nanoseconds wake :
                     {nanoseconds(50us), period / 4, period / 2, period * 3 / 4, period - 50us}) {
                    for (const nanoseconds tick : {50us, 2500us, 5000us, 7500us, 9950us}) {
                        const Timeline t{limit, lateness, before, wake, tick};
                        const Outcome o = play_out(t);
                        ASSERT_TRUE(o.drop.has_value()) << describe(t);
                        EXPECT_LT(*o.drop, o.kill) << describe(t);
                    }
                }
            }
        }
    }
}

// A thread that never runs long is never charged much: one that sleeps
// between every two looks is charged at most the time since the look before
// the last one, and one seen asleep is charged nothing.
TEST(RealtimeBudget, AThreadThatSleepsIsChargedFromItsLastWakeOnly) {
    const Clock::time_point origin{};
    audio::detail::RunSinceWake run;
    std::uint64_t sleeps = 0;
    for (int k = 0; k < 100; ++k) {
        const auto charge = run.observe({++sleeps, true},
                                        origin + k * std::chrono::duration_cast<nanoseconds>(10ms));
        EXPECT_LE(charge, k == 0 ? 0ns : nanoseconds(10ms));
    }
    audio::detail::RunSinceWake asleep;
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(
            asleep.observe({7, false}, origin + k * std::chrono::duration_cast<nanoseconds>(10ms)),
            0ns);
    }
}

TEST(ThreadStatusText, TheStateTheSleepsAndTheStartAreReadAsTheKernelWritesThem) {
    struct Case {
        const char* what;
        const char* text;
        std::optional<std::uint64_t> sleeps;
        bool runnable;
    };
    const Case cases[] = {
        {"running", "Name:\tx\nState:\tR (running)\nvoluntary_ctxt_switches:\t42\n", 42, true},
        {"asleep", "Name:\tx\nState:\tS (sleeping)\nvoluntary_ctxt_switches:\t7\n", 7, false},
        {"in the disk's wait", "State:\tD (disk sleep)\nvoluntary_ctxt_switches:\t0\n", 0, false},
        {"a name that looks like a field",
         "Name:\tState: R\nState:\tS (sleeping)\nvoluntary_ctxt_switches:\t3\n"
         "nonvoluntary_ctxt_switches:\t9\n",
         3, false},
        {"no count", "State:\tR (running)\n", std::nullopt, false},
        {"no state", "voluntary_ctxt_switches:\t5\n", std::nullopt, false},
        {"a count cut off", "State:\tR (running)\nvoluntary_ctxt_switches:\t", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto status = audio::detail::parse_thread_status(c.text);
        ASSERT_EQ(status.has_value(), c.sleeps.has_value());
        if (!status) continue;
        EXPECT_EQ(status->sleeps, *c.sleeps);
        EXPECT_EQ(status->runnable, c.runnable);
    }
    // The name may hold spaces and ')': the fields follow the last ')'.
    EXPECT_EQ(audio::detail::parse_start_time(
                  "12 (a b) c)) S 1 12 12 0 -1 4194560 1 0 0 0 3 4 0 0 20 0 2 0 98765 1 2 3"),
              98765u);
    EXPECT_EQ(audio::detail::parse_start_time("12 (x) S 1 2 3"), std::nullopt);
}

}  // namespace
