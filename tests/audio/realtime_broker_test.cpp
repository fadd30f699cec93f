// The request for real-time scheduling never holds the sound back: with a
// stand-in for rtkit on a bus of the test's own, in a process that may not
// raise itself, the stream renders on while the request waits for an
// answer, an answer that comes late still raises the worker, and a stream
// dropped while its request is pending closes. Counted in blocks, not timed.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "alsa_config.hpp"
#include "audio/output_stream.hpp"
#include "process_threads.hpp"
#include "realtime_priority.hpp"
#include "realtime_request.hpp"
#include "realtime_test_support.hpp"
#include "rtkit_client.hpp"
#include "stand_in_broker.hpp"

namespace {

using namespace realtime_test;

constexpr const char* kNullDevice = "pcm.!default { type plug slave.pcm { type null } }";
// Blocks the stream must render beyond the one where the broker first heard
// from it, with the request still unanswered.
constexpr int kBlocksWhilePending = 40;

struct Rendered {
    std::atomic<int> calls{0};
    std::atomic<int> first_asked_block{-1};  // the first block after the broker heard a call
    std::atomic<int> realtime_block{-1};     // the first block that ran real-time
};

// Restores RLIMIT_RTTIME, which an answering broker lowers for the process.
class KeepRealtimeLimit {
public:
    KeepRealtimeLimit() { getrlimit(RLIMIT_RTTIME, &saved_); }
    ~KeepRealtimeLimit() { setrlimit(RLIMIT_RTTIME, &saved_); }

private:
    rlimit saved_{};
};

// Plays from an unprivileged thread with the broker on the system bus's
// address; `while_pending` runs once the stream has rendered its blocks
// with the request unanswered, and `then` after it, with the stream.
template <class WhilePending, class Then>
void play_with_broker(const PrivateBus& bus, StandInBroker& broker, Rendered& r,
                      WhilePending while_pending, Then then) {
    const Unprivileged unprivileged(bus.address());
    on_unprivileged_thread([&] {
        auto opened = audio::OutputStream::open("default", {}, [&](audio::OutputBuffer) {
            const int call = r.calls++;
            if (r.first_asked_block < 0 && broker.calls() > 0) r.first_asked_block = call;
            if (r.realtime_block < 0 && is_realtime(sched_getscheduler(0))) {
                r.realtime_block = call;
            }
        });
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        auto& stream = opened.value();
        ASSERT_TRUE(stream.play().ok());
        ASSERT_TRUE(eventually([&] {
            return r.first_asked_block >= 0 && r.calls >= r.first_asked_block + kBlocksWhilePending;
        }));
        EXPECT_EQ(broker.answered(), 0);
        EXPECT_FALSE(stream.realtime_threads().has_value()) << "the request is still pending";
        while_pending();
        then(stream);
    });
}

TEST(RealtimeBroker, TheStreamPlaysOnWhileTheBrokerNeverAnswers) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "no dbus-daemon";
    AlsaConfig config(kNullDevice);
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    StandInBroker broker(bus.address());
    ASSERT_TRUE(broker.ready());
    Rendered r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Dropped with its request pending, the stream closes.
    play_with_broker(
        bus, broker, r, [] {}, [](audio::OutputStream&) {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_GE(r.first_asked_block, 20) << "asked before the device buffer was full";
    EXPECT_GE(broker.calls(), 1);
    EXPECT_EQ(broker.answered(), 0);
    EXPECT_EQ(r.realtime_block, -1);
}

TEST(RealtimeBroker, ALateGrantStillRaisesTheWorker) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "no dbus-daemon";
    if (!fifo_granted()) GTEST_SKIP() << "the stand-in broker may not grant real-time scheduling";
    AlsaConfig config(kNullDevice);
    const KeepRealtimeLimit keep;
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    StandInBroker broker(bus.address());
    ASSERT_TRUE(broker.ready());
    Rendered r;
    std::optional<std::size_t> granted;
    play_with_broker(
        bus, broker, r, [&] { broker.release(); },
        [&](audio::OutputStream& stream) {
            EXPECT_TRUE(eventually([&] { return stream.realtime_threads().has_value(); }));
            granted = stream.realtime_threads();
            const int answered_at = r.calls;
            EXPECT_TRUE(eventually([&] { return r.calls >= answered_at + 5; }));
        });
    ASSERT_TRUE(granted.has_value());
    EXPECT_GE(*granted, 1u);
    EXPECT_GT(r.realtime_block, r.first_asked_block + kBlocksWhilePending)
        << "the worker ran real-time only once the broker answered";
}

// On one CPU the broker's answer to the worker's raise cannot come while
// the raised worker spins (the null device never makes it wait), so the
// watchdog must already be looking then: the process lives, under the hard
// limit the broker asks for. In a fresh process.
int late_grant_on_one_cpu() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 10;
    AlsaConfig config(kNullDevice);
    PrivateBus bus;
    StandInBroker broker(bus.address());
    if (!bus.ready() || !broker.ready()) return 10;
    Rendered r;
    std::optional<std::size_t> granted;
    play_with_broker(
        bus, broker, r, [&] { broker.release(); },
        [&](audio::OutputStream& stream) {
            eventually([&] { return stream.realtime_threads().has_value(); });
            granted = stream.realtime_threads();
            const int answered_at = r.calls;
            eventually([&] { return r.calls >= answered_at + 5; });
        });
    return granted.value_or(0) >= 1 ? 0 : 11;
}

TEST(RealtimeBroker, ALateGrantOnOneCpuEndsNoProcess) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "no dbus-daemon";
    if (!fifo_granted()) GTEST_SKIP() << "the stand-in broker may not grant real-time scheduling";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(late_grant_on_one_cpu()), testing::ExitedWithCode(0), "");
}

// A request dropped while the broker holds its first call ends the exchange
// at once, however long the exchange could last, and sends nothing more.
TEST(RealtimeBroker, ARequestDroppedMidExchangeEndsItAndSendsNothingMore) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    StandInBroker broker(bus.address());
    ASSERT_TRUE(broker.ready());
    const KeepRealtimeLimit keep;
    const Unprivileged unprivileged(bus.address());
    on_unprivileged_thread([&] {
        const WaitingThread worker;
        auto request = std::make_unique<audio::detail::RealtimeRequest>(
            std::vector<audio::detail::ThreadId>{}, std::chrono::hours(24));
        request->ask_for(worker.id());
        ASSERT_TRUE(eventually([&] { return broker.calls() >= 1; }));
        std::atomic<bool> dropped{false};
        std::thread dropping([&] {
            request.reset();
            dropped = true;
        });
        const bool ended = eventually([&] { return dropped.load(); });
        EXPECT_TRUE(ended) << "the exchange went on after the request was dropped";
        // Let an exchange that went on finish, so that nothing outlives the test.
        if (!ended) broker.release();
        dropping.join();
        EXPECT_EQ(broker.calls(), 1) << "a call was sent after the request was dropped";
    });
}

// What the broker is asked for, in a fresh process each (a hard limit once
// lowered stays lowered): a thread goes one below the priority its watchdog
// runs at, and a broker whose priorities cannot hold a watchdog above it
// raises nothing and leaves the process's hard RLIMIT_RTTIME as it was.
struct BrokerCase {
    const char* what;
    int broker_max_priority;
    int watchdog_at;
    int thread_priority;                                    // 0: nothing raised
    rlim_t broker_limit = StandInBroker::kRealtimeUsecMax;  // the RTTimeUSecMax it publishes
};

enum : int { asked_as_expected = 0, broker_setup_failed = 2, wrong_grant = 3, wrong_limit = 4 };

int ask_the_broker(const BrokerCase& c, rlim_t hosts_limit) {
    const rlimit hosts{hosts_limit, hosts_limit};
    if (setrlimit(RLIMIT_RTTIME, &hosts) != 0) return broker_setup_failed;
    PrivateBus bus;
    StandInBroker broker(bus.address(), c.broker_max_priority, c.broker_limit);
    if (!bus.ready() || !broker.ready()) return broker_setup_failed;
    broker.release();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

    const WaitingThread thread;
    const audio::detail::ThreadId thread_id = thread.id();
    const pid_t tid = thread_id.tid;
    const std::size_t granted =
        audio::detail::rtkit_make_realtime(
            std::nullopt, c.watchdog_at, std::span<const audio::detail::ThreadId>(&thread_id, 1),
            {std::chrono::steady_clock::now() + std::chrono::seconds(30), nullptr})
            .granted;
    sched_param param{};
    sched_getparam(tid, &param);

    rlimit after{};
    getrlimit(RLIMIT_RTTIME, &after);
    if (granted != (c.thread_priority > 0 ? 1u : 0u)) return wrong_grant;
    if (c.thread_priority > 0 && param.sched_priority != c.thread_priority) return wrong_grant;
    const rlim_t hard = c.thread_priority > 0 ? c.broker_limit : hosts_limit;
    return after.rlim_max == hard ? asked_as_expected : wrong_limit;
}

TEST(RealtimeBroker, ThreadsGoBelowTheWatchdogAndARefusalChangesNoLimit) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "no dbus-daemon";
    if (!fifo_granted()) GTEST_SKIP() << "the stand-in broker may not grant real-time scheduling";
    rlimit inherited{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &inherited), 0);
    // A limit the broker's would lower (raising a hard limit takes a right).
    const rlim_t hosts_limit = std::min<rlim_t>(inherited.rlim_max, 10000000);
    if (hosts_limit <= StandInBroker::kRealtimeUsecMax) {
        GTEST_SKIP() << "the hard RLIMIT_RTTIME is already within the broker's";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using audio::detail::watchdog_priority;
    const BrokerCase cases[] = {
        {"the watchdog at its own priority", 20, watchdog_priority, watchdog_priority - 1},
        {"the watchdog raised lower by the process itself", 20, 3, 2},
        {"the broker's own maximum below the watchdog", 3, watchdog_priority, 2},
        {"the broker's maximum too low for a watchdog above a thread", 1, watchdog_priority, 0},
        {"the broker's limit too short to guard", 20, watchdog_priority, 0, 20000},
    };
    for (const BrokerCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(_exit(ask_the_broker(c, hosts_limit)),
                    testing::ExitedWithCode(asked_as_expected), "");
    }
}

// Why a stand-in broker that grants, under its own hard limit, cannot be
// tried here, if it cannot.
std::optional<std::string> why_a_granting_broker_cannot_run() {
    if (!have_dbus_daemon()) return "no dbus-daemon";
    if (!fifo_granted()) return "the stand-in broker may not grant real-time scheduling";
    rlimit inherited{};
    if (getrlimit(RLIMIT_RTTIME, &inherited) != 0 ||
        inherited.rlim_max < StandInBroker::kRealtimeUsecMax) {
        return "the hard RLIMIT_RTTIME is below the broker's";
    }
    return std::nullopt;
}

// What is asked of the broker beyond the watchdog: nothing once the
// watchdog itself was refused (an unwatched thread would be real-time), and
// a thread the broker raised by its bare id whose id went to another thread
// (here the same id with another start) goes back to normal scheduling and
// is not counted. In a fresh process each.
struct GuardCase {
    const char* what;
    bool watchdog_refused;
    bool id_reused;
};

int ask_beyond_the_watchdog(const GuardCase& c) {
    const rlimit limit{StandInBroker::kRealtimeUsecMax, StandInBroker::kRealtimeUsecMax};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return broker_setup_failed;
    PrivateBus bus;
    StandInBroker broker(bus.address());
    if (!bus.ready() || !broker.ready()) return broker_setup_failed;
    if (c.watchdog_refused) broker.refuse_first(1);
    broker.release();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    const WaitingThread watchdog;
    const WaitingThread thread;
    audio::detail::ThreadId asked = thread.id();
    if (c.id_reused) asked.started -= 1;
    const auto result = audio::detail::rtkit_make_realtime(
        watchdog.id().tid, audio::detail::watchdog_priority,
        std::span<const audio::detail::ThreadId>(&asked, 1),
        {std::chrono::steady_clock::now() + std::chrono::seconds(30), nullptr});
    if (result.granted != 0 || is_realtime(sched_getscheduler(thread.id().tid))) return wrong_grant;
    const int raises = c.watchdog_refused ? 1 : 2;
    return broker.raises_answered() == raises ? asked_as_expected : wrong_grant;
}

TEST(RealtimeBroker, NothingIsLeftRaisedUnwatchedOrByAnotherThreadsId) {
    if (const auto why = why_a_granting_broker_cannot_run()) GTEST_SKIP() << *why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GuardCase cases[] = {
        {"the watchdog refused: nothing more is asked", true, false},
        {"the thread's id gone to another thread when the broker raised it", false, true},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(_exit(ask_beyond_the_watchdog(c)), testing::ExitedWithCode(asked_as_expected),
                    "");
    }
}

}  // namespace

namespace {

// A raise the broker carries out after the exchange was cancelled (its
// answer comes to nobody) still finds the thread watched: the thread,
// which spins once raised, loses its priority, and the process lives under
// the hard limit the broker asks for. In a fresh process.
int a_grant_after_the_exchange_was_cancelled() {
    const rlimit limit{StandInBroker::kRealtimeUsecMax, StandInBroker::kRealtimeUsecMax};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return broker_setup_failed;
    PrivateBus bus;
    StandInBroker broker(bus.address());
    if (!bus.ready() || !broker.ready()) return broker_setup_failed;
    // The watchdog's own raise is answered; the thread's is held.
    broker.answer_before_release(1);
    const Unprivileged unprivileged(bus.address());
    int outcome = broker_setup_failed;
    on_unprivileged_thread([&] {
        std::promise<audio::detail::ThreadId> spinner_id;
        std::atomic<bool> was_realtime{false};
        std::atomic<bool> stop{false};
        std::thread spinner([&] {
            spinner_id.set_value(*audio::detail::identify_thread(gettid()));
            while (!stop && !is_realtime(sched_getscheduler(0))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (stop) return;
            was_realtime = true;
            // Only the watchdog ends this.
            while (is_realtime(sched_getscheduler(0))) {
            }
        });
        {
            audio::detail::RealtimeRequest request({}, std::chrono::hours(24));
            request.ask_for(spinner_id.get_future().get());
            if (eventually([&] { return broker.held() >= 1; })) {
                request.cancel();
                if (eventually([&] { return request.answered(); })) {
                    // Long enough for a watchdog that ended with the exchange
                    // to have ended.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    broker.release();
                    outcome = eventually([&] { return was_realtime.load(); }) ? asked_as_expected
                                                                              : wrong_grant;
                }
            }
            stop = true;
            spinner.join();
        }
    });
    return outcome;
}

TEST(RealtimeBroker, AGrantCarriedOutAfterTheExchangeWasCancelledIsStillWatched) {
    if (const auto why = why_a_granting_broker_cannot_run()) GTEST_SKIP() << *why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(a_grant_after_the_exchange_was_cancelled()),
                testing::ExitedWithCode(asked_as_expected), "");
}

// The thread (if any) of this process now in connect(2).
std::optional<pid_t> thread_in_connect() {
    for (pid_t tid : audio::detail::process_threads().value_or(std::vector<pid_t>{})) {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        if (in >> number && number == SYS_connect) return tid;
    }
    return std::nullopt;
}

// A system bus that takes no connection (its listen queue full: a stalled
// daemon) holds no closing stream: the connection is made within the
// exchange's bound too, so dropping the request ends it at once.
TEST(RealtimeBroker, ABusThatTakesNoConnectionHoldsNoClosingRequest) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zen-stalled-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "bus").string();
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof at.sun_path);
    path.copy(at.sun_path, path.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Fill its queue: a connect now blocks until the daemon takes one.
    std::vector<int> queued;
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) break;
    }
    {
        const Unprivileged unprivileged("unix:path=" + path);
        on_unprivileged_thread([&] {
            const WaitingThread worker;
            auto request = std::make_unique<audio::detail::RealtimeRequest>(
                std::vector<audio::detail::ThreadId>{}, std::chrono::hours(24));
            request->ask_for(worker.id());
            EXPECT_TRUE(eventually([] { return thread_in_connect().has_value(); }));
            std::atomic<bool> dropped{false};
            std::thread dropping([&] {
                request.reset();
                dropped = true;
            });
            EXPECT_TRUE(eventually([&] { return dropped.load(); }))
                << "the request waited for the bus to take its connection";
            // The stalled bus goes away, and whatever waited for it ends.
            ::close(listener);
            dropping.join();
        });
    }
    for (int fd : queued) ::close(fd);
    EXPECT_TRUE(eventually([] { return !thread_in_connect().has_value(); }));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
