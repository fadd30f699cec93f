// What a look of the watchdog does with what it reads: a read that fails
// for any reason but the thread's end drops the thread (unseen is unsafe),
// only the thread's end makes it stop reading, and the charge is the wall
// clock's, which a thread kept off its CPU cannot slow down.
#include "realtime_watchdog.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "realtime_limit.hpp"
#include "realtime_test_support.hpp"
#include "thread_status_file.hpp"

namespace {

using namespace realtime_test;
using audio::detail::RealtimeWatchdog;
using audio::detail::ThreadStatus;
using audio::detail::ThreadStatusFile;

// Memory a read may not write to: a read into it fails with EFAULT, while
// the thread it reads of runs on.
class UnwritableBuffer {
public:
    UnwritableBuffer()
        : page_(mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~UnwritableBuffer() {
        if (page_ != MAP_FAILED) munmap(page_, bytes);
    }
    UnwritableBuffer(const UnwritableBuffer&) = delete;
    UnwritableBuffer& operator=(const UnwritableBuffer&) = delete;

    bool ready() const { return page_ != MAP_FAILED; }
    std::span<char> span() const { return {static_cast<char*>(page_), bytes}; }

private:
    static constexpr std::size_t bytes = RealtimeWatchdog::read_buffer_bytes;
    void* page_;
};

bool raise_to_fifo(pid_t thread) {
    sched_param param{};
    param.sched_priority = wanted_priority();
    return sched_setscheduler(thread, SCHED_FIFO, &param) == 0;
}

TEST(ThreadStatusFile, OnlyTheThreadsEndEndsTheReading) {
    std::array<char, RealtimeWatchdog::read_buffer_bytes> buffer{};
    const UnwritableBuffer unwritable;
    ASSERT_TRUE(unwritable.ready());
    ThreadStatus status;
    std::optional<ThreadStatusFile> file;
    {
        const WaitingThread thread;
        file.emplace(thread.id());
        ASSERT_TRUE(file->open());
        EXPECT_EQ(file->read(unwritable.span(), status), ThreadStatusFile::Read::failed);
        EXPECT_TRUE(file->open()) << "a failed read was taken for the thread's end";
        EXPECT_EQ(file->read(buffer, status), ThreadStatusFile::Read::ok);
    }
    // The thread has ended: its descriptor reads ESRCH, and is closed.
    EXPECT_EQ(file->read(buffer, status), ThreadStatusFile::Read::ended);
    EXPECT_FALSE(file->open());
}

// A look whose read fails drops the thread; the same look that reads it
// leaves it, since it sleeps throughout.
TEST(RealtimeWatchdog, AThreadALookCannotReadIsDropped) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    if (!audio::detail::current_run_budget()) GTEST_SKIP() << "a limit too short to guard";
    const WaitingThread thread;
    RealtimeWatchdog watchdog({thread.id()});
    ASSERT_EQ(watchdog.watched().size(), 1u);
    std::array<char, RealtimeWatchdog::read_buffer_bytes> buffer{};
    const UnwritableBuffer unwritable;
    ASSERT_TRUE(unwritable.ready());

    ASSERT_TRUE(raise_to_fifo(thread.id().tid));
    watchdog.look(buffer);
    EXPECT_EQ(policy_of(thread.id().tid), SCHED_FIFO) << "a thread it could read was dropped";
    watchdog.look(unwritable.span());
    EXPECT_EQ(policy_of(thread.id().tid), SCHED_OTHER)
        << "a thread it could not read kept its priority";
    // Still watched: raised again, it is dropped again by the next such look.
    ASSERT_TRUE(raise_to_fifo(thread.id().tid));
    watchdog.look(unwritable.span());
    EXPECT_EQ(policy_of(thread.id().tid), SCHED_OTHER);
}

std::chrono::nanoseconds processor_time_of(pthread_t thread) {
    clockid_t clock{};
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) {
        return std::chrono::nanoseconds::max();
    }
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

bool pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

enum : int { charged = 0, preempted_setup_failed = 10, not_dropped = 11, dropped_late = 12 };

// A raised thread that is runnable throughout but kept off its CPU by a
// thread above it: the wall clock since its wake passes the budget long
// before its processor time does, and the watchdog must drop it then. On
// two CPUs of the process's, the watchdog's looks on a third or the first,
// under a 100 ms limit (a 78 ms budget). In a fresh process.
int a_thread_kept_off_its_cpu_is_charged() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return preempted_setup_failed;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    if (cpus.size() < 2) return charged;
    const int busy_cpu = cpus[1];
    if (!pin_to(cpus[0])) return preempted_setup_failed;
    const rlimit limit{100000, 100000};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return preempted_setup_failed;
    const auto budget = audio::detail::current_run_budget();
    if (!budget) return preempted_setup_failed;

    std::atomic<bool> stop{false};
    std::promise<audio::detail::ThreadId> started;
    std::atomic<bool> above_runs{false};
    // Above the watched thread on its CPU: spins, sleeping 50 us (long
    // enough to block, so that the kernel counts its run afresh) every 50 ms,
    // well within the limit. The watched thread runs only meanwhile.
    std::thread above([&] {
        sched_param param{};
        param.sched_priority = wanted_priority() + 2;
        if (!pin_to(busy_cpu) || sched_setscheduler(0, SCHED_FIFO, &param) != 0) return;
        above_runs = true;
        while (!stop) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            while (!stop && std::chrono::steady_clock::now() < until) {
            }
            const timespec moment{0, 50000};
            nanosleep(&moment, nullptr);
        }
    });
    if (!eventually([&] { return above_runs.load() || stop; }) || !above_runs) {
        stop = true;
        above.join();
        return preempted_setup_failed;
    }
    std::thread watched([&] {
        started.set_value(*audio::detail::identify_thread(gettid()));
        pin_to(busy_cpu);
        while (!stop && !is_realtime(sched_getscheduler(0))) {
        }
        // Runnable from here on; it runs only while the thread above sleeps.
        while (!stop && is_realtime(sched_getscheduler(0))) {
        }
    });
    const audio::detail::ThreadId id = started.get_future().get();
    int outcome = preempted_setup_failed;
    if (raise_to_fifo(id.tid)) {
        RealtimeWatchdog watchdog({id});
        std::array<char, RealtimeWatchdog::read_buffer_bytes> buffer{};
        // Looks until it drops the thread, or until the thread has had more
        // processor time than its budget, or, as a last bound for a clock
        // that never moves, 20 s.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        outcome = not_dropped;
        while (std::chrono::steady_clock::now() < give_up &&
               processor_time_of(watched.native_handle()) < budget->run) {
            const auto period = watchdog.look(buffer);
            if (!is_realtime(sched_getscheduler(id.tid))) {
                outcome = processor_time_of(watched.native_handle()) < budget->run / 2
                              ? charged
                              : dropped_late;
                break;
            }
            std::this_thread::sleep_for(period);
        }
    }
    stop = true;
    watched.join();
    above.join();
    return outcome;
}

TEST(RealtimeWatchdog, AThreadKeptOffItsCpuIsChargedByTheWallClock) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(a_thread_kept_off_its_cpu_is_charged()), testing::ExitedWithCode(charged),
                "");
}

}  // namespace
