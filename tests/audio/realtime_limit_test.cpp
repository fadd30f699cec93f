// Under a finite RLIMIT_RTTIME no real-time thread of ours ends the process,
// whatever the host does about SIGXCPU, and every SIGXCPU that is the
// host's reaches it as it would without the stream. The stream plays on
// ALSA's null device, which never blocks, so that its worker, once raised,
// never sleeps: only the watchdog ends its run. Each case runs in a fresh
// process on one CPU (where a thread of normal priority cannot run while a
// real-time one spins), which must exit with status 0: killed at the hard
// limit, or by a SIGXCPU's default action, it would not.
#include "realtime_limit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <future>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "alsa_config.hpp"
#include "audio/output_stream.hpp"
#include "realtime_request.hpp"
#include "realtime_test_support.hpp"
#include "realtime_watchdog.hpp"
#include "stand_in_broker.hpp"

namespace {

using namespace realtime_test;

constexpr const char* kNullDevice = "pcm.!default { type plug slave.pcm { type null } }";

std::atomic<int> host_handler_calls{0};
void host_handler(int) { host_handler_calls.fetch_add(1); }

void install_host_handler() { signal(SIGXCPU, host_handler); }
void ignore_sigxcpu() { signal(SIGXCPU, SIG_IGN); }
// As a host that reads the signal with signalfd: blocked in every thread
// (threads take the mask of the thread that makes them).
void block_sigxcpu() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXCPU);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
void send_sigxcpu_to_the_process() { kill(getpid(), SIGXCPU); }
void install_host_handler_and_send_sigxcpu() {
    install_host_handler();
    send_sigxcpu_to_the_process();
}

// A real-time thread of the host's overruns a soft limit below the hard one
// while none of ours is real-time: the host's handler hears of it and the
// kernel raises the soft limit by a second.
void host_thread_overruns() {
    install_host_handler();
    std::thread([] {
        sched_param param{};
        param.sched_priority = wanted_priority();
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) return;
        while (host_handler_calls == 0) {
        }
        param.sched_priority = 0;
        sched_setscheduler(0, SCHED_OTHER, &param);
    }).join();
}

// A host that holds every descriptor it may have for a while: once the
// stream is real-time, until the worker has been dropped and plays on.
std::vector<int> held_descriptors;
void allow_64_descriptors() {
    held_descriptors.reserve(64);
    rlimit few{64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
}
void hold_every_descriptor() {
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held_descriptors.push_back(fd);
}
void release_every_descriptor() {
    for (int fd : held_descriptors) close(fd);
    held_descriptors.clear();
}

// A host thread stopped inside fork() with the lock of every heap arena
// held: glibc takes them all around the clone call, and a seccomp filter of
// that thread's own hands the call to a supervisor here, which holds it
// until told to let go, and then fails it. Anything in the process that
// allocates from the heap meanwhile waits.
class HeapHeldInFork {
public:
    void start() {
        host_ = std::thread([this] { host(); });
        listener_.wait(0);
        if (listener_ < 0) return;
        supervisor_ = std::thread([this] { supervise(); });
    }
    // On the worker, real-time: sleeps until the fork is held.
    void hold() {
        if (listener_ < 0) return;
        go_ = true;
        go_.notify_one();
        while (!held_) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    void release() {
        let_go_ = true;
        let_go_.notify_one();
        if (supervisor_.joinable()) supervisor_.join();
        if (host_.joinable()) host_.join();
    }
    bool ready() const { return listener_ >= 0; }

private:
    void host() {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        int fd = -1;
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
            fd = static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                          SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        }
        listener_ = fd < 0 ? -1 : fd;
        listener_.notify_one();
        if (fd < 0) return;
        go_.wait(false);
        if (fork() == 0) _exit(0);
    }
    void supervise() {
        seccomp_notif call{};
        if (ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) return;
        held_ = true;
        let_go_.wait(false);
        seccomp_notif_resp answer{};
        answer.id = call.id;
        answer.error = -EAGAIN;
        ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
    std::atomic<int> listener_{0};
    std::atomic<bool> go_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> let_go_{false};
    std::thread host_;
    std::thread supervisor_;
};

// ThreadSanitizer holds locks of its own across fork(), and the worker's
// instrumented code waits for them: the case shows nothing there.
#if defined(__SANITIZE_THREAD__)
constexpr bool heap_hold_can_run = false;
#else
constexpr bool heap_hold_can_run = true;
#endif

HeapHeldInFork heap_held;
void start_the_heap_holder() { heap_held.start(); }
void hold_the_heap() { heap_held.hold(); }
void let_go_of_the_heap() { heap_held.release(); }

// A host thread that forks and execs a program in a loop, for as long as
// the process lives: every fork write-protects the process's private pages
// and holds its memory map while it copies it. The host has many mappings
// (as a large program has), so that each fork holds the map a while.
void start_forking_host() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < 8000; ++i) {
        // Every other one read-only, so that the kernel merges none.
        mmap(nullptr, page, i % 2 == 0 ? PROT_READ : PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    std::thread([] {
        for (;;) {
            const pid_t child = fork();
            if (child == 0) {
                execl("/bin/true", "true", nullptr);
                _exit(127);
            }
            if (child > 0) waitpid(child, nullptr, 0);
        }
    }).detach();
}

// A stand-in for rtkit in a process of its own, on a bus of its own, that
// grants this process's threads: the host has no CAP_SYS_NICE, so every
// raise goes through it. Ends with the object.
class BrokerProcess {
public:
    BrokerProcess() {
        int up[2], end[2];
        if (!bus_.ready() || pipe2(up, O_CLOEXEC) != 0) return;
        if (pipe2(end, O_CLOEXEC) != 0) {
            ::close(up[0]);
            ::close(up[1]);
            return;
        }
        const pid_t client = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(end[1]);
            realtime_test::StandInBroker broker(
                bus_.address(), 20, realtime_test::StandInBroker::kRealtimeUsecMax, client);
            broker.release();
            const char ready = broker.ready() ? 1 : 0;
            if (write(up[1], &ready, 1) != 1) _exit(1);
            // Serves until the parent closes its end.
            char byte;
            while (read(end[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        ::close(up[1]);
        ::close(end[0]);
        end_ = end[1];
        char ready = 0;
        ready_ = pid_ > 0 && read(up[0], &ready, 1) == 1 && ready == 1;
        ::close(up[0]);
    }
    ~BrokerProcess() {
        if (end_ >= 0) ::close(end_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    bool ready() const { return ready_; }
    const std::string& address() const { return bus_.address(); }

private:
    realtime_test::PrivateBus bus_;
    pid_t pid_ = -1;
    int end_ = -1;
    bool ready_ = false;
};

enum Outcome : int {
    ok = 0,
    setup_failed = 10,
    not_raised = 11,
    raised = 12,
    host_handler_count_wrong = 13,
    host_missed_its_signal = 14,
    outlived_its_cpu_limit = 15,
    wrong_thread_dropped = 16,
    first_block_realtime = 17,
};

struct LimitCase {
    const char* what;
    rlim_t soft;
    rlim_t hard;
    void (*before_stream)() = nullptr;       // the host's doing before the stream opens
    void (*once_realtime)() = nullptr;       // ... and on the first real-time block
    int streams = 1;                         // overrunning in turn
    int host_handler_calls = 0;              // what the host's handler must have seen
    bool host_reads_blocked_signal = false;  // one SIGXCPU sent to the process waits for it
    bool cpu_limit = false;  // RLIMIT_CPU 1 s soft, 4 s hard: its SIGXCPU must end the process
    bool expect_raised = true;
    void (*once_dropped)() = nullptr;  // ... once the worker plays on at normal scheduling
    int play_from_fifo = 0;            // play() from a SCHED_FIFO thread of this priority
    bool long_first_block = false;     // the first block takes 0.4 s of processor time
    bool through_broker = false;       // unprivileged, raised by a stand-in rtkit's process
};

// Runs on the processor for `how_long` of this thread's own time.
void spend_processor_time(std::chrono::nanoseconds how_long) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto until = now() + how_long;
    while (now() < until) {
    }
}

bool run_on_one_cpu() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

// Plays a stream until its worker has been raised and dropped back to
// normal scheduling by its overrun, then plays a few blocks more.
int play_and_overrun(const LimitCase& c) {
    std::atomic<int> realtime_blocks{0};
    std::atomic<int> normal_blocks_after{0};
    std::atomic<bool> first_ran_realtime{false};
    bool first_block = true;
    auto opened = audio::OutputStream::open("default", {}, [&](audio::OutputBuffer) {
        if (std::exchange(first_block, false) && c.long_first_block) {
            first_ran_realtime = is_realtime(sched_getscheduler(0));
            spend_processor_time(std::chrono::milliseconds(400));
        }
        if (is_realtime(sched_getscheduler(0))) {
            if (realtime_blocks++ == 0 && c.once_realtime) c.once_realtime();
        } else if (realtime_blocks > 0) {
            ++normal_blocks_after;
        }
    });
    if (!opened.ok() || !opened.value().play().ok()) return setup_failed;
    auto& stream = opened.value();
    if (!eventually([&] { return stream.realtime_threads().has_value(); })) return setup_failed;
    if (!c.expect_raised) return *stream.realtime_threads() == 0 ? ok : raised;
    if (first_ran_realtime) return first_block_realtime;
    if (*stream.realtime_threads() == 0) return not_raised;
    if (!eventually([&] { return normal_blocks_after >= 5; })) return not_raised;
    if (c.once_dropped) c.once_dropped();
    if (c.cpu_limit) {
        // Played on until RLIMIT_CPU's SIGXCPU ends the process.
        eventually([] { return false; });
        return outlived_its_cpu_limit;
    }
    if (c.host_reads_blocked_signal) {
        // Sent while the worker plays on for a few blocks: no thread of ours
        // takes it.
        const int sent_at = normal_blocks_after;
        send_sigxcpu_to_the_process();
        if (!eventually([&] { return normal_blocks_after >= sent_at + 5; })) return not_raised;
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGXCPU) != 1) return host_missed_its_signal;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGXCPU);
        const timespec none{0, 0};
        if (sigtimedwait(&set, nullptr, &none) != SIGXCPU) return host_missed_its_signal;
    }
    return ok;
}

int overrun_in_a_fresh_process(const LimitCase& c) {
    if (!run_on_one_cpu()) return setup_failed;
    rlimit limit{c.soft, c.hard};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return setup_failed;
    if (c.cpu_limit) {
        rlimit cpu{1, 4};
        if (setrlimit(RLIMIT_CPU, &cpu) != 0) return setup_failed;
    }
    std::optional<BrokerProcess> broker;
    std::optional<Unprivileged> unprivileged;
    if (c.through_broker) {
        broker.emplace();
        if (!broker->ready()) return setup_failed;
        unprivileged.emplace(broker->address());
    }
    if (c.before_stream) c.before_stream();
    AlsaConfig config(kNullDevice);
    for (int i = 0; i < c.streams; ++i) {
        int outcome = setup_failed;
        if (c.through_broker) {
            on_unprivileged_thread([&] { outcome = play_and_overrun(c); });
        } else if (c.play_from_fifo > 0) {
            std::thread([&] {
                sched_param param{};
                param.sched_priority = c.play_from_fifo;
                if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) outcome = play_and_overrun(c);
            }).join();
        } else {
            outcome = play_and_overrun(c);
        }
        if (outcome != ok) return outcome;
    }
    if (host_handler_calls != c.host_handler_calls) return host_handler_count_wrong;
    return ok;
}

TEST(RealtimeLimit, NothingTheHostDoesAboutSigxcpuLetsAnOverrunEndTheProcess) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LimitCase cases[] = {
        {"SIGXCPU at its default", 200000, 200000},
        {"soft limit under no hard limit", 200000, RLIM_INFINITY},
        {"the host's handler, installed before the stream", 200000, 200000, install_host_handler},
        {"the host's handler, installed once the stream is real-time", 200000, 200000, nullptr,
         install_host_handler},
        {"SIG_IGN, once the stream is real-time", 200000, 200000, nullptr, ignore_sigxcpu},
        {"a SIGXCPU sent by a process while ours is real-time reaches the host", 200000, 200000,
         nullptr, install_host_handler_and_send_sigxcpu, 1, 1},
        {"SIGXCPU blocked in every thread, read by the host", 200000, 200000, block_sigxcpu,
         nullptr, 1, 0, true},
        {"two streams overrunning in turn", 200000, 200000, nullptr, nullptr, 2},
        {"after a host thread's warning raised the soft limit", 50000, 200000, host_thread_overruns,
         nullptr, 1, 1},
        {"the shortest limit guarded, 30 ms", 30000, 30000},
        {"every descriptor held by the host while ours is real-time", 200000, 200000,
         allow_64_descriptors, hold_every_descriptor, 1, 0, false, false, true,
         release_every_descriptor},
        {"a host thread holding every heap lock while ours is real-time", 200000, 200000,
         start_the_heap_holder, hold_the_heap, 1, 0, false, false, true, let_go_of_the_heap},
        {"play() from a SCHED_FIFO thread, with a first block of 0.4 s", 200000, 200000, nullptr,
         nullptr, 1, 0, false, false, true, nullptr, 3, true},
    };
    rlimit inherited{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &inherited), 0);
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Raising a hard limit takes a privilege the suite may not have.
        if (c.hard > inherited.rlim_max) continue;
        if (c.before_stream == start_the_heap_holder && !heap_hold_can_run) continue;
        EXPECT_EXIT(_exit(overrun_in_a_fresh_process(c)), testing::ExitedWithCode(ok), "");
    }
}

// A host thread that forks and execs in a loop while streams overrun in
// turn, each raised directly or through a stand-in rtkit in a process of its
// own: no fork can make the watchdog wait (a write of its to a page that a
// fork write-protected would wait for the forking thread, which cannot run
// on one CPU while a raised thread spins), so every stream's worker is
// dropped and the process lives.
TEST(RealtimeLimit, AHostThatForksInALoopEndsNoProcess) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LimitCase direct{"raised directly, 20 streams", 200000, 200000, start_forking_host};
    direct.streams = 20;
    LimitCase brokered = direct;
    brokered.what = "raised by a broker's process, the host without CAP_SYS_NICE, 20 streams";
    brokered.through_broker = true;
    rlimit inherited{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &inherited), 0);
    if (inherited.rlim_max < 200000) GTEST_SKIP() << "the hard RLIMIT_RTTIME is below 200 ms";
    for (const LimitCase& c : {direct, brokered}) {
        SCOPED_TRACE(c.what);
        if (c.through_broker && !have_dbus_daemon()) continue;
        EXPECT_EXIT(_exit(overrun_in_a_fresh_process(c)), testing::ExitedWithCode(ok), "");
    }
}

TEST(RealtimeLimit, ALimitTooShortToGuardRaisesNothing) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LimitCase c{"29 ms", 29000, 29000};
    c.expect_raised = false;
    EXPECT_EXIT(_exit(overrun_in_a_fresh_process(c)), testing::ExitedWithCode(ok), "");
}

// RLIMIT_CPU's SIGXCPU is the host's: at its default it ends the process at
// the soft limit, stream or not (else the hard limit's SIGKILL would).
TEST(RealtimeLimit, RlimitCpuStillEndsTheProcessBySigxcpu) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LimitCase c{"RLIMIT_CPU 1 s soft, 4 s hard", 200000, 200000};
    c.cpu_limit = true;
    EXPECT_EXIT(_exit(overrun_in_a_fresh_process(c)), testing::KilledBySignal(SIGXCPU), "");
}

// A device's thread that blocks every signal (a sound server's client thread
// does) and spins once raised, beside a worker that sleeps: on one CPU it
// loses its priority, and the process lives.
int device_thread_overruns() {
    if (!run_on_one_cpu()) return setup_failed;
    rlimit limit{200000, 200000};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return setup_failed;
    std::promise<void> worker_may_end;
    std::promise<audio::detail::ThreadId> worker_id, device_id;
    std::atomic<bool> device_was_realtime{false};
    // Set when the request left the device unraised: it would otherwise wait
    // for a raise that never comes.
    std::atomic<bool> never_raised{false};
    std::thread device([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        device_id.set_value(*audio::detail::identify_thread(gettid()));
        while (!never_raised && (!device_was_realtime || is_realtime(sched_getscheduler(0)))) {
            if (is_realtime(sched_getscheduler(0))) device_was_realtime = true;
        }
    });
    std::thread worker([&] {
        worker_id.set_value(*audio::detail::identify_thread(gettid()));
        worker_may_end.get_future().wait();
    });
    int outcome = ok;
    {
        audio::detail::RealtimeRequest request({device_id.get_future().get()});
        request.ask_for(worker_id.get_future().get());
        if (!eventually([&] { return request.answered(); }) || request.granted() != 2) {
            outcome = not_raised;
            if (!device_was_realtime) never_raised = true;
        }
        device.join();
        worker_may_end.set_value();
        worker.join();
    }
    return outcome;
}

TEST(RealtimeLimit, ADeviceThreadThatBlocksSignalsLosesItsPriorityOnOneCpu) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(device_thread_overruns()), testing::ExitedWithCode(ok), "");
}

// The watchdog takes the priority of its own threads only: an id that has
// gone to a later thread (here the same id with another start) is left
// alone. Under a limit too short to guard, one look drops every watched
// thread at once, so nothing needs to spin. In a fresh process each, whose
// limit the case sets.
int one_look_under_a_short_limit(bool watched_as_it_is) {
    const rlimit too_short{20000, 20000};
    if (setrlimit(RLIMIT_RTTIME, &too_short) != 0) return setup_failed;
    std::promise<pid_t> id;
    std::promise<void> may_end;
    std::thread thread([&] {
        sched_param param{};
        param.sched_priority = wanted_priority();
        id.set_value(sched_setscheduler(0, SCHED_FIFO, &param) == 0 ? gettid() : 0);
        may_end.get_future().wait();
    });
    const pid_t tid = id.get_future().get();
    int outcome = setup_failed;
    if (const auto found = audio::detail::identify_thread(tid); tid > 0 && found) {
        audio::detail::ThreadId watched = *found;
        if (!watched_as_it_is) ++watched.started;
        audio::detail::RealtimeWatchdog watchdog({watched});
        std::array<char, audio::detail::RealtimeWatchdog::read_buffer_bytes> buffer{};
        watchdog.look(buffer);
        const bool dropped = !is_realtime(sched_getscheduler(tid));
        outcome = dropped == watched_as_it_is ? ok : wrong_thread_dropped;
    }
    may_end.set_value();
    thread.join();
    return outcome;
}

TEST(RealtimeWatchdog, TakesThePriorityOfItsOwnThreadsOnly) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool as_it_is : {true, false}) {
        SCOPED_TRACE(as_it_is ? "the thread it was given" : "a later thread with its id");
        EXPECT_EXIT(_exit(one_look_under_a_short_limit(as_it_is)), testing::ExitedWithCode(ok), "");
    }
}

// With two descriptors left when the watch begins, the watchdog cannot open
// what it reads of a thread, and a thread it cannot watch is not raised. In
// a fresh process, whose descriptor limit the case lowers.
int no_descriptor_when_the_watch_begins() {
    const WaitingThread thread;
    const audio::detail::ThreadId watched = thread.id();
    allow_64_descriptors();
    int outcome = setup_failed;
    {
        audio::detail::RealtimeRequest request({});
        // Two left: enough to look a thread up (and for a sanitizer's own
        // pipe), too few to watch it (its folder, stat and status at once).
        hold_every_descriptor();
        for (int i = 0; i < 2 && !held_descriptors.empty(); ++i) {
            close(held_descriptors.back());
            held_descriptors.pop_back();
        }
        request.ask_for(watched);
        if (eventually([&] { return request.answered(); })) {
            outcome = request.granted() == 0 && !is_realtime(sched_getscheduler(watched.tid))
                          ? ok
                          : raised;
        }
        release_every_descriptor();
    }
    return outcome;
}

TEST(RealtimeWatchdog, AThreadItCannotOpenIsNotRaised) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(no_descriptor_when_the_watch_begins()), testing::ExitedWithCode(ok), "");
}

// open() from a SCHED_FIFO thread of a process on one CPU that also runs a
// SCHED_BATCH thread: no mark is free, so the device's own thread cannot be
// told from others and is not raised; it must run at normal scheduling, not
// at the caller's real-time policy with nothing watching it. In a fresh
// process.
enum : int { device_thread_realtime_unwatched = 20, no_device_thread = 21 };

int open_from_fifo_with_no_mark_free() {
    if (!run_on_one_cpu()) return setup_failed;
    const rlimit limit{200000, 200000};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return setup_failed;
    AlsaConfig config(device_with_a_thread());
    std::promise<void> batch_ready, batch_may_end;
    std::thread batch([&] {
        sched_param param{};
        sched_setscheduler(0, SCHED_BATCH, &param);
        batch_ready.set_value();
        batch_may_end.get_future().wait();
    });
    batch_ready.get_future().wait();
    int outcome = setup_failed;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 3;
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) return;
        auto opened = audio::OutputStream::open("default", {}, [](audio::OutputBuffer) {});
        if (!opened.ok() || !opened.value().play().ok()) return;
        auto& stream = opened.value();
        if (!eventually([&] { return stream.realtime_threads().has_value(); })) return;
        const std::vector<pid_t> device = threads_named("zen dev thread");
        if (device.size() != 1) {
            outcome = no_device_thread;
            return;
        }
        // Raised, it would be counted with the worker, and watched.
        const bool realtime = is_realtime(sched_getscheduler(device[0]));
        outcome = !realtime || *stream.realtime_threads() == 2
                      ? static_cast<int>(ok)
                      : static_cast<int>(device_thread_realtime_unwatched);
    }).join();
    batch_may_end.set_value();
    batch.join();
    return outcome;
}

TEST(RealtimeLimit, ADeviceThreadOpenedFromARealtimeThreadWithNoMarkFreeRunsNormal) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(open_from_fifo_with_no_mark_free()), testing::ExitedWithCode(ok), "");
}

// A device whose own thread spins, real-time, while the device closes (a
// client thread draining its server's queue): the watchdog still watches
// it then, so on one CPU it loses its priority and the close ends, and the
// process lives under its 200 ms hard limit. In a fresh process.
int device_thread_spins_as_the_device_closes() {
    if (!run_on_one_cpu()) return setup_failed;
    const rlimit limit{200000, 200000};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return setup_failed;
    ::setenv("ZEN_DEVICE_THREAD_SPINS_AT_CLOSE", "1", 1);
    AlsaConfig config(device_with_a_thread());
    auto opened = audio::OutputStream::open("default", {}, [](audio::OutputBuffer) {});
    if (!opened.ok() || !opened.value().play().ok()) return setup_failed;
    {
        const audio::OutputStream stream = std::move(opened.value());
        if (!eventually([&] { return stream.realtime_threads().has_value(); })) return not_raised;
        const std::vector<pid_t> device = threads_named("zen dev thread");
        if (*stream.realtime_threads() != 2 || device.size() != 1 ||
            !is_realtime(sched_getscheduler(device[0]))) {
            return not_raised;
        }
    }
    return ok;
}

TEST(RealtimeLimit, ADeviceThreadThatSpinsAsTheDeviceClosesIsStillWatched) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(device_thread_spins_as_the_device_closes()), testing::ExitedWithCode(ok), "");
}

// Where no thread can start (a limit on threads, here a seccomp filter of
// the calling thread's that fails every clone with EAGAIN), setting a
// device up and asking for real-time scheduling are refusals: the set-up
// runs on the caller's thread, finds no device thread, and a real-time
// caller passes no real-time policy on meanwhile; the request is answered
// at once with nothing granted. In a fresh process.
enum : int { not_refused = 30, set_up_not_run_here = 31, policy_passed_on = 32 };

int no_thread_can_start() {
    int outcome = setup_failed;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 3;
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) return;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
            return;
        }
        const pid_t caller = gettid();
        pid_t ran_on = 0;
        int policy_meanwhile = -1;
        const auto found = audio::detail::threads_started_by([&] {
            ran_on = gettid();
            policy_meanwhile = sched_getscheduler(0);
        });
        if (!found.empty()) {
            outcome = not_refused;
        } else if (ran_on != caller) {
            outcome = set_up_not_run_here;
        } else if (policy_meanwhile != (SCHED_FIFO | SCHED_RESET_ON_FORK) ||
                   sched_getscheduler(0) != SCHED_FIFO) {
            outcome = policy_passed_on;
        } else {
            audio::detail::RealtimeRequest request({});
            request.ask_for(*audio::detail::identify_thread(caller));
            outcome = request.answered() && request.granted() == 0 ? static_cast<int>(ok)
                                                                   : static_cast<int>(not_refused);
        }
    }).join();
    return outcome;
}

TEST(RealtimeLimit, WhereNoThreadCanStartNothingIsRaisedAndTheSetUpRunsOnTheCaller) {
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(no_thread_can_start()), testing::ExitedWithCode(ok), "");
}

}  // namespace
