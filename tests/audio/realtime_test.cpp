// Real-time scheduling for the threads that feed the device: the stream's
// worker is raised once the device has started, where the system grants it,
// and plays on, silently, at normal priority where it does not; the device's
// own threads are told from other new threads by what made them; threads
// made by a raised thread start normal. Each test sets up the scheduling it
// starts from, so that the policy and nice the suite inherits change nothing.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alsa_config.hpp"
#include "audio/output_stream.hpp"
#include "process_threads.hpp"
#include "realtime_request.hpp"
#include "realtime_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace realtime_test;

constexpr const char* kNullDevice = "pcm.!default { type plug slave.pcm { type null } }";

struct Seen {
    int policy = -1;  // with SCHED_RESET_ON_FORK when set
    int priority = -1;
    int nice = 0;
    int child_policy = -1;  // of a thread this thread made
    int block = -1;         // the render call that looked
};

Seen scheduling_of_this_thread() {
    Seen s;
    s.policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    s.priority = param.sched_priority;
    s.nice = getpriority(PRIO_PROCESS, 0);
    std::thread([&] { s.child_policy = sched_getscheduler(0); }).join();
    return s;
}

// Plays a stream on the null device, from the calling thread, until the
// request for real-time scheduling has been answered and a few blocks more
// have been rendered. What the render function saw: at the first block that
// ran real-time, else at the last block looked at.
struct Played {
    Seen first;     // the first block's thread
    Seen realtime;  // the first real-time block, if any (block -1: none)
    Seen last;      // a block rendered after the answer
    std::optional<std::size_t> granted;
};

Played play_until_answered() {
    Played played;
    std::atomic<int> calls{0};
    std::atomic<int> look_at{-1};
    std::promise<Seen> first, last;
    std::atomic<bool> saw_realtime{false};
    std::atomic<const audio::OutputStream*> self{nullptr};
    auto opened = audio::OutputStream::open("default", {}, [&](audio::OutputBuffer) {
        const int call = calls++;
        if (call == 0) {
            Seen s = scheduling_of_this_thread();
            s.block = call;
            first.set_value(s);
        }
        if (call == 1) {
            // A request made after the first block would be answered while
            // this one stalls (the null device never makes the worker wait,
            // so without the stall its blocks would outrun the answer).
            for (int i = 0; i < 40 && !self.load()->realtime_threads(); ++i) {
                std::this_thread::sleep_for(5ms);
            }
        }
        if (!saw_realtime && is_realtime(sched_getscheduler(0))) {
            saw_realtime = true;
            played.realtime = scheduling_of_this_thread();
            played.realtime.block = call;
        }
        if (call == look_at.load()) {
            Seen s = scheduling_of_this_thread();
            s.block = call;
            last.set_value(s);
        }
    });
    EXPECT_TRUE(opened.ok()) << opened.error().description;
    if (!opened.ok()) return played;
    auto& stream = opened.value();
    self = &stream;
    EXPECT_TRUE(stream.play().ok());
    EXPECT_TRUE(eventually([&] { return stream.realtime_threads().has_value(); }));
    played.granted = stream.realtime_threads();
    look_at = calls + 5;
    auto last_seen = last.get_future();
    EXPECT_EQ(last_seen.wait_for(20s), std::future_status::ready);
    played.first = first.get_future().get();
    if (last_seen.valid()) played.last = last_seen.get();
    return played;
}

TEST(Realtime, TheWorkerIsRaisedOnceTheDeviceHasStartedWhereGranted) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    AlsaConfig config(kNullDevice);
    Played played;
    on_ordinary_thread([&] { played = play_until_answered(); });

    // The first blocks (page faults, the fill of the device's 20 periods)
    // run at the policy the stream was started from.
    EXPECT_EQ(played.first.policy, SCHED_OTHER);
    ASSERT_GE(played.realtime.block, 20) << "raised before the device buffer was full";
    EXPECT_EQ(played.realtime.policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ(played.realtime.priority, wanted_priority());
    EXPECT_EQ(played.realtime.child_policy, SCHED_OTHER)
        << "a thread the worker makes inherits nothing";
    ASSERT_TRUE(played.granted.has_value());
    EXPECT_GE(*played.granted, 1u);
}

// Without the privilege, within an RLIMIT_RTPRIO of 0 and with no system bus
// to find rtkit on, the stream plays as before and prints nothing.
TEST(Realtime, TheWorkerPlaysOnAtNormalPriorityWhenRefused) {
    AlsaConfig config(kNullDevice);
    const Unprivileged unprivileged("unix:path=/nonexistent/zen-no-bus");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Played played;
    on_unprivileged_thread([&] { played = play_until_answered(); });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(played.granted.has_value());
    EXPECT_EQ(*played.granted, 0u);
    EXPECT_EQ(played.realtime.block, -1) << "no block ran real-time";
    EXPECT_EQ(played.last.policy, SCHED_OTHER);
    EXPECT_EQ(played.last.priority, 0);
    EXPECT_EQ(played.last.nice, played.first.nice) << "the worker keeps the nice it started with";
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

const char* policy_name(int policy) {
    return policy == SCHED_BATCH ? "SCHED_BATCH" : "SCHED_OTHER";
}

cpu_set_t cpus_of(pid_t thread) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(thread, sizeof cpus, &cpus);
    return cpus;
}

// A device's own thread (a sound server's client in an ALSA plugin) is the
// one the opening work started, even when another part of the process,
// scheduled as the caller is or otherwise, starts a thread at the same
// moment; it is raised from another thread.
TEST(Realtime, OnlyTheThreadsTheDeviceStartedAreFoundAndRaised) {
    struct Case {
        int caller_policy;
        int other_part_policy;
    };
    const Case cases[] = {{SCHED_OTHER, SCHED_OTHER},
                          {SCHED_OTHER, SCHED_BATCH},
                          {SCHED_BATCH, SCHED_BATCH},
                          {SCHED_BATCH, SCHED_OTHER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "started from " << policy_name(c.caller_policy)
                     << ", another part of the process at " << policy_name(c.other_part_policy));
        on_thread_with_policy(c.caller_policy, [&] {
            // Another part of the process: it starts a thread when told to.
            std::promise<void> other_part_ready;
            std::promise<void> start_other;
            std::promise<pid_t> other_started;
            std::shared_future<pid_t> other_id = other_started.get_future().share();
            std::promise<void> others_may_end;
            std::shared_future<void> end_others = others_may_end.get_future().share();
            std::thread other_part([&] {
                sched_param param{};
                sched_setscheduler(0, c.other_part_policy, &param);
                other_part_ready.set_value();
                start_other.get_future().wait();
                std::thread other([&] {
                    other_started.set_value(gettid());
                    end_others.wait();
                });
                other.join();
            });
            other_part_ready.get_future().wait();

            std::promise<pid_t> device_started;
            std::promise<void> raised;
            std::promise<Seen> seen;
            std::thread device_thread;
            const auto found = audio::detail::threads_started_by([&] {
                device_thread = std::thread([&] {
                    device_started.set_value(gettid());
                    raised.get_future().wait();
                    seen.set_value(scheduling_of_this_thread());
                });
                // The other thread starts while the device opens.
                start_other.set_value();
                other_id.wait();
            });
            const pid_t device_id = device_started.get_future().get();
            for (const auto& thread : found) {
                EXPECT_NE(thread.tid, other_id.get()) << "another part's thread was taken";
            }
            // On one CPU only the policy can mark, and where the other
            // normal policy is in use too no mark is free: nothing is found.
            cpu_set_t allowed = cpus_of(0);
            const bool several_cpus = CPU_COUNT(&allowed) > 1;
            EXPECT_LE(found.size(), 1u);
            if (several_cpus) {
                EXPECT_EQ(found.size(), 1u);
            }
            EXPECT_TRUE(found.empty() || found[0].tid == device_id);
            EXPECT_EQ(policy_of(device_id), c.caller_policy) << "the mark is taken off";
            const cpu_set_t caller_cpus = cpus_of(0);
            const cpu_set_t device_cpus = cpus_of(device_id);
            EXPECT_TRUE(CPU_EQUAL(&device_cpus, &caller_cpus)) << "the mark is taken off";

            const bool granted = fifo_granted() && !found.empty();
            const std::size_t raised_count =
                audio::detail::make_realtime(gettid(), found, no_broker_wait()).granted;
            raised.set_value();
            const Seen s = seen.get_future().get();
            others_may_end.set_value();
            device_thread.join();
            other_part.join();
            if (!granted) return;
            EXPECT_EQ(raised_count, 1u);
            EXPECT_EQ(s.policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
            EXPECT_EQ(s.priority, wanted_priority());
            EXPECT_EQ(s.child_policy, SCHED_OTHER);
        });
    }
}

// A thread id is raised only while it is still the thread that was found:
// one that has ended and whose id went to another thread is left alone.
TEST(Realtime, AThreadWhoseIdWentToAnotherThreadIsNotRaised) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    on_ordinary_thread([&] {
        const WaitingThread later;
        audio::detail::ThreadId found = later.id();
        // The id as an earlier thread with it would have been found.
        found.started -= 1;
        EXPECT_EQ(
            audio::detail::make_realtime(gettid(), std::vector{found}, no_broker_wait()).granted,
            0u);
        EXPECT_EQ(policy_of(found.tid), SCHED_OTHER);
    });
}

// The thread (if any) of this process now waiting on a futex: a lock or a
// condition.
bool waits_on_a_futex(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return in >> number && number == SYS_futex;
}

// Two streams set up at once, from two threads behind a barrier, on a device
// whose set-up starts a thread: each finds exactly the thread its own set-up
// started. Each set-up waits, once its thread has started, until the other
// set-up has started its own or waits to begin, so that set-ups that could
// overlap do.
TEST(Realtime, TwoStreamsSetUpAtOnceEachFindTheirOwnDeviceThread) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::barrier start(2);
        std::atomic<int> started{0};
        std::atomic<pid_t> caller_tid[2]{0, 0};
        std::atomic<bool> arrived[2]{false, false};
        std::promise<void> devices_may_end;
        std::shared_future<void> end = devices_may_end.get_future().share();
        std::thread devices[2];
        pid_t device_tid[2]{0, 0};
        std::vector<audio::detail::ThreadId> found[2];
        auto open_one = [&](int i) {
            on_ordinary_thread([&] {
                caller_tid[i] = gettid();
                start.arrive_and_wait();
                arrived[i] = true;
                found[i] = audio::detail::threads_started_by([&] {
                    std::promise<pid_t> tid;
                    devices[i] = std::thread([&] {
                        tid.set_value(gettid());
                        end.wait();
                    });
                    device_tid[i] = tid.get_future().get();
                    ++started;
                    const int other = 1 - i;
                    eventually([&] {
                        return started == 2 ||
                               (arrived[other] && waits_on_a_futex(caller_tid[other]));
                    });
                });
            });
        };
        std::thread first(open_one, 0);
        std::thread second(open_one, 1);
        first.join();
        second.join();
        devices_may_end.set_value();
        for (int i = 0; i < 2; ++i) {
            devices[i].join();
            ASSERT_EQ(found[i].size(), 1u) << "stream " << i;
            EXPECT_EQ(found[i][0].tid, device_tid[i]) << "stream " << i;
        }
    }
}

// Two streams opened at once through the public stream, from two threads
// behind a barrier, on a device that starts a thread: each raises its worker
// and its own device's thread, so both device threads run real-time.
TEST(Realtime, TwoStreamsOpenedAtOnceEachRaiseTheirOwnDeviceThread) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    AlsaConfig config(device_with_a_thread());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::barrier start(2);
        std::optional<audio::OutputStream> streams[2];
        auto open_and_play = [&](int i) {
            on_ordinary_thread([&] {
                start.arrive_and_wait();
                auto opened = audio::OutputStream::open("default", {}, [](audio::OutputBuffer) {});
                ASSERT_TRUE(opened.ok()) << opened.error().description;
                streams[i].emplace(std::move(opened.value()));
                ASSERT_TRUE(streams[i]->play().ok());
            });
        };
        std::thread first(open_and_play, 0);
        std::thread second(open_and_play, 1);
        first.join();
        second.join();
        ASSERT_TRUE(streams[0] && streams[1]);
        const std::vector<pid_t> device_threads = threads_named("zen dev thread");
        ASSERT_EQ(device_threads.size(), 2u);
        for (const auto& stream : streams) {
            ASSERT_TRUE(eventually([&] { return stream->realtime_threads().has_value(); }));
            EXPECT_EQ(*stream->realtime_threads(), 2u) << "its worker and its device's thread";
        }
        for (pid_t thread : device_threads) EXPECT_TRUE(is_realtime(sched_getscheduler(thread)));
    }
}

// A listing that stops short (the kernel ends one where the thread it has
// just listed ends meanwhile) is taken again until two in a row agree.
TEST(ProcessThreads, AListingIsTakenAgainUntilTwoAgree) {
    const std::vector<std::vector<pid_t>> listings{{1, 2}, {1, 2, 5, 7}, {1, 2, 5, 7}, {1}};
    std::size_t next = 0;
    const auto agreed = audio::detail::agreed_listing(
        [&]() -> std::optional<std::vector<pid_t>> { return listings.at(next++); });
    ASSERT_TRUE(agreed.has_value());
    EXPECT_EQ(*agreed, (std::vector<pid_t>{1, 2, 5, 7}));
    EXPECT_EQ(next, 3u);
}

// The request's thread, started from a SCHED_FIFO thread, leaves the
// policy it inherits before it waits to be asked: it is not a thread the
// watchdog watches.
TEST(Realtime, TheRequestsThreadLeavesItsCreatorsRealtimePolicy) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    std::thread([] {
        sched_param param{};
        param.sched_priority = 3;
        ASSERT_EQ(sched_setscheduler(0, SCHED_FIFO, &param), 0);
        const audio::detail::RealtimeRequest request({});
        std::vector<pid_t> asking;
        ASSERT_TRUE(eventually([&] {
            asking = threads_named("audio rt ask");
            return asking.size() == 1 && waits_on_a_futex(asking[0]);
        }));
        EXPECT_EQ(policy_of(asking[0]), SCHED_OTHER);
    }).join();
}

// A SCHED_FIFO caller without CAP_SYS_NICE (raised while it had it, as a
// host's thread that a broker raised is): the set-up thread leaves the
// caller's policy in a way that leaves it free to take the mark (without
// SCHED_RESET_ON_FORK, which only the privilege could take off), so the
// device's thread is found, at normal scheduling.
TEST(Realtime, ADeviceThreadSetUpFromAnUnprivilegedRealtimeCallerIsFoundAtNormalScheduling) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    on_ordinary_thread([&] {
        sched_param param{};
        param.sched_priority = 3;
        ASSERT_EQ(sched_setscheduler(0, SCHED_FIFO, &param), 0);
        on_unprivileged_thread_as_it_is([&] {
            std::promise<pid_t> device_started;
            std::promise<void> may_end;
            std::thread device;
            const auto found = audio::detail::threads_started_by([&] {
                device = std::thread([&] {
                    device_started.set_value(gettid());
                    may_end.get_future().wait();
                });
            });
            const pid_t device_id = device_started.get_future().get();
            EXPECT_EQ(found.size(), 1u);
            EXPECT_TRUE(found.empty() || found[0].tid == device_id);
            EXPECT_EQ(policy_of(device_id), SCHED_OTHER);
            may_end.set_value();
            device.join();
        });
    });
}

}  // namespace
