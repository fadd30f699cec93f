// Out of memory on the way to real-time scheduling is a refusal: a
// std::bad_alloc anywhere in a stream's set-up (finding the device's
// threads) or its real-time request (the watchdog's start, the raise,
// the exchange with rtkit) ends no process, leaves no thread real-time
// that the stream does not count and watch, and the sound plays on. Each
// case sweeps the allocations of the threads it names: run after run, a
// fresh stream each, the Nth allocation throws, from N = 1 until a run
// reaches none. Through the public stream, on ALSA's null device behind a
// hook whose device starts a thread of its own when it opens, in a fresh
// process per case.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../alsa_config.hpp"
#include "../realtime_test_support.hpp"
#include "../stand_in_broker.hpp"
#include "audio/output_stream.hpp"
#include "failing_new.hpp"
#include "process_threads.hpp"

namespace {

using namespace realtime_test;

// Blocks rendered after the request was answered: the stream plays on.
constexpr int kBlocksAfterTheAnswer = 20;

struct Case {
    const char* what;
    failing_new::Threads threads;
    bool through_broker = false;  // unprivileged, raised by a stand-in rtkit
};

std::string name_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

// The names of this process's real-time threads, the watchdog left out
// (it may keep watching after a refusal, as a broker may still raise).
std::multiset<std::string> realtime_threads_but_the_watchdog() {
    std::multiset<std::string> names;
    for (pid_t tid : audio::detail::process_threads().value_or(std::vector<pid_t>{})) {
        if (!is_realtime(sched_getscheduler(tid))) continue;
        const std::string name = name_of(tid);
        if (name != "audio rt watch") names.insert(name);
    }
    return names;
}

struct Run {
    failing_new::Counted counted;
    bool stream_failed_at_open = false;  // open() threw or returned an error
    bool stream_failed_at_play = false;  // play() returned an error
    std::string fault;                   // empty: as it must be
};

// One stream, the `fail_at`th counted allocation failing, on a thread of
// the caller's name.
Run play_once(const Case& c, std::size_t fail_at) {
    Run run;
    failing_new::mark_caller();
    std::atomic<int> blocks{0};
    // A short sleep in every block, so that no raised worker overruns and is
    // dropped by the watchdog before the threads are looked at.
    audio::OutputStream::Render render = [&](audio::OutputBuffer) {
        ++blocks;
        const timespec pause{0, 100000};
        nanosleep(&pause, nullptr);
    };
    std::optional<audio::OutputStream> stream;
    failing_new::arm(c.threads, fail_at);
    try {
        auto opened = audio::OutputStream::open("default", {}, std::move(render));
        if (opened.ok()) {
            stream.emplace(std::move(opened.value()));
        } else {
            run.stream_failed_at_open = true;
        }
    } catch (const std::bad_alloc&) {
        run.stream_failed_at_open = true;
    }
    if (stream && !stream->play().ok()) run.stream_failed_at_play = true;
    std::optional<std::size_t> granted;
    if (stream && !run.stream_failed_at_play) {
        if (!eventually([&] { return stream->realtime_threads().has_value(); })) {
            failing_new::disarm();
            run.fault = "the request was never answered";
            return run;
        }
        granted = stream->realtime_threads();
        const int answered_at = blocks;
        if (!eventually([&] { return blocks >= answered_at + kBlocksAfterTheAnswer; })) {
            failing_new::disarm();
            run.fault = "the stream stopped playing after the answer";
            return run;
        }
    }
    run.counted = failing_new::disarm();
    if (granted) {
        // What the stream counts is what runs real-time: the worker first,
        // then the device's thread.
        const std::vector<std::string> in_order{"audio out", "zen dev thread"};
        std::multiset<std::string> expected;
        for (std::size_t i = 0; i < std::min(*granted, in_order.size()); ++i) {
            expected.insert(in_order[i]);
        }
        const auto realtime = realtime_threads_but_the_watchdog();
        if (realtime != expected) {
            run.fault = std::to_string(realtime.size()) + " threads real-time, " +
                        std::to_string(*granted) + " counted:";
            for (const auto& name : realtime) run.fault += " \"" + name + "\"";
            return run;
        }
        if (!run.counted.failed && *granted != 2) {
            run.fault = "with no allocation failing, " + std::to_string(*granted) +
                        " threads raised, not the worker and the device's thread";
            return run;
        }
    }
    stream.reset();
    if (const auto left = realtime_threads_but_the_watchdog(); !left.empty()) {
        run.fault = "a thread left real-time after the stream: \"" + *left.begin() + "\"";
    }
    return run;
}

Run play_once_on_a_caller(const Case& c, std::size_t fail_at) {
    Run run;
    if (c.through_broker) {
        on_unprivileged_thread([&] { run = play_once(c, fail_at); });
    } else {
        on_ordinary_thread([&] { run = play_once(c, fail_at); });
    }
    return run;
}

enum : int { ok = 0, setup_failed = 10, fault_found = 11, nothing_swept = 12 };

int fail(std::size_t n, const std::string& what) {
    std::fprintf(stderr, "allocation %zu failing: %s\n", n, what.c_str());
    return fault_found;
}

// Sweeps N from 1 until a run reaches no failing allocation. For the
// caller's own allocations, two may fail the stream, as they would without
// real-time scheduling: the first of open() (the stream's own state) and the
// last of play() (the worker's thread, without which nothing plays).
int sweep(const Case& c) {
    std::optional<PrivateBus> bus;
    std::optional<StandInBroker> broker;
    std::optional<Unprivileged> unprivileged;
    if (c.through_broker) {
        bus.emplace();
        if (!bus->ready()) return setup_failed;
        broker.emplace(bus->address());
        if (!broker->ready()) return setup_failed;
        broker->release();
        unprivileged.emplace(bus->address());
    }
    AlsaConfig config(device_with_a_thread());
    std::vector<std::size_t> failed_at_play;
    std::size_t n = 1;
    for (;; ++n) {
        const Run run = play_once_on_a_caller(c, n);
        if (!run.fault.empty()) return fail(n, run.fault);
        if (run.stream_failed_at_open && !(c.threads == failing_new::Threads::caller && n == 1)) {
            return fail(n, "the stream did not open");
        }
        if (run.stream_failed_at_play) failed_at_play.push_back(n);
        if (!run.counted.failed) break;
        if (n == 100000) return fail(n, "the path never ends");
    }
    // The clean run counted n - 1 allocations: the last was play()'s.
    for (std::size_t at : failed_at_play) {
        if (c.threads != failing_new::Threads::caller || at != n - 1) {
            return fail(at, "play() failed");
        }
    }
    if (n == 1) return nothing_swept;
    std::fprintf(stderr, "%zu allocations swept\n", n - 1);
    return ok;
}

TEST(OutOfMemory, AnAllocationFailingOnTheWayToRealtimeSchedulingIsARefusal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"the set-up thread, the request's and the watchdog's, raised directly",
         failing_new::Threads::stream_helpers},
        {"the set-up thread, the request's, its bus connection's and the watchdog's, through a "
         "stand-in rtkit",
         failing_new::Threads::stream_helpers, true},
        {"the caller's own, in open() and play(), raised directly", failing_new::Threads::caller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.through_broker && !fifo_granted()) continue;
        if (c.through_broker && !have_dbus_daemon()) continue;
        EXPECT_EXIT(_exit(sweep(c)), testing::ExitedWithCode(ok), "");
    }
}

}  // namespace
