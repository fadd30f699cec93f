// Real-time scheduling for the threads that feed the device: the stream's
// worker renders at SCHED_FIFO where the system grants it, and plays on,
// silently, at normal priority where it does not; threads the device starts
// are raised from the worker; threads made by a raised thread start normal.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "alsa_config.hpp"
#include "audio/output_stream.hpp"
#include "realtime_priority.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNullDevice = "pcm.!default { type plug slave.pcm { type null } }";

// Whether a thread of this process may make itself SCHED_FIFO at the priority
// the stream asks for.
bool fifo_granted() {
    bool granted = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = audio::detail::wanted_realtime_priority;
        granted = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    }).join();
    return granted;
}

struct Seen {
    int policy = -1;  // with SCHED_RESET_ON_FORK when set
    int priority = -1;
    int child_policy = -1;  // of a thread this thread made
};

Seen scheduling_of_this_thread() {
    Seen s;
    s.policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    s.priority = param.sched_priority;
    std::thread([&] { s.child_policy = sched_getscheduler(0); }).join();
    return s;
}

// Plays a stream on the null device until its render function has run a few
// times; what the render function saw of its thread's scheduling.
Seen render_thread_scheduling() {
    std::promise<Seen> seen;
    std::atomic<int> calls{0};
    auto opened = audio::OutputStream::open("default", {}, [&](audio::OutputBuffer) {
        if (calls++ == 5) seen.set_value(scheduling_of_this_thread());
    });
    EXPECT_TRUE(opened.ok()) << opened.error().description;
    if (!opened.ok()) return {};
    EXPECT_TRUE(opened.value().play().ok());
    auto future = seen.get_future();
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.valid() ? future.get() : Seen{};
}

TEST(Realtime, TheWorkerRendersAtRealTimePriorityWhereGranted) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    AlsaConfig config(kNullDevice);
    const Seen seen = render_thread_scheduling();
    EXPECT_EQ(seen.policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ(seen.priority, audio::detail::wanted_realtime_priority);
    EXPECT_EQ(seen.child_policy, SCHED_OTHER) << "a thread the worker makes inherits nothing";
}

// Without the privilege, within an RLIMIT_RTPRIO of 0 and with no system bus
// to find rtkit on, the stream plays as before and prints nothing.
TEST(Realtime, TheWorkerPlaysOnAtNormalPriorityWhenRefused) {
    AlsaConfig config(kNullDevice);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
    const char* saved_bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> bus =
        saved_bus ? std::optional<std::string>(saved_bus) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zen-no-bus", 1);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Seen seen;
    // Threads take their capabilities from the thread that makes them: the
    // stream is opened and played from a thread without CAP_SYS_NICE.
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, caps), 0);
        for (auto& c : caps) {
            c.effective &= ~(1u << CAP_SYS_NICE);
            c.permitted &= ~(1u << CAP_SYS_NICE);
            c.inheritable &= ~(1u << CAP_SYS_NICE);
        }
        ASSERT_EQ(syscall(SYS_capset, &header, caps), 0);
        seen = render_thread_scheduling();
    }).join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    if (bus) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    setrlimit(RLIMIT_RTPRIO, &saved);

    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(seen.priority, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// A device's own thread (a sound server's client in an ALSA plugin) is found
// as a thread started since the device was opened, and raised from another
// thread.
TEST(Realtime, AnotherThreadOfTheProcessIsFoundAndRaised) {
    // A runtime's own background threads (ThreadSanitizer's starts with the
    // process's first new thread) are there before the list is taken.
    std::thread([] {}).join();
    const auto before = audio::detail::process_threads();
    EXPECT_NE(std::find(before.begin(), before.end(), gettid()), before.end());

    std::promise<pid_t> started;
    std::promise<void> raised;
    std::promise<Seen> seen;
    std::thread device_thread([&] {
        started.set_value(gettid());
        raised.get_future().wait();
        seen.set_value(scheduling_of_this_thread());
    });
    const pid_t id = started.get_future().get();
    const auto found = audio::detail::threads_started_since(before);
    EXPECT_EQ(found, std::vector<pid_t>{id});

    const bool granted = fifo_granted();
    const std::size_t raised_count = audio::detail::make_realtime(found);
    if (granted) {
        EXPECT_EQ(raised_count, 1u);
    }
    raised.set_value();
    const Seen s = seen.get_future().get();
    device_thread.join();
    EXPECT_TRUE(audio::detail::threads_started_since(before).empty());
    if (!granted) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    EXPECT_EQ(s.policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ(s.priority, audio::detail::wanted_realtime_priority);
    EXPECT_EQ(s.child_policy, SCHED_OTHER);
}

}  // namespace
