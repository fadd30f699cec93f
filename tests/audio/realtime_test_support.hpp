#pragma once

// What the real-time tests share: the scheduling a test starts from, set
// explicitly (whatever the suite inherits), and a process without the right
// to real-time scheduling.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_threads.hpp"
#include "realtime_priority.hpp"

namespace realtime_test {

inline int wanted_priority() { return audio::detail::wanted_realtime_priority; }

inline bool is_realtime(int policy) {
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

// The policy of a thread of this process, without SCHED_RESET_ON_FORK.
inline int policy_of(pid_t thread) { return sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK; }

// Whether a thread of this process may make itself SCHED_FIFO at the priority
// the stream asks for.
inline bool fifo_granted() {
    bool granted = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = wanted_priority();
        granted = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    }).join();
    return granted;
}

// Polls until pred() holds; gives up only after a long while, so that it
// fails only when the thing never happens, however slow the machine.
template <class Pred>
bool eventually(Pred pred) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 6000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// A thread of this process that waits until it is dropped, known by its id
// and start.
class WaitingThread {
public:
    WaitingThread()
        : thread_([this] {
              started_.set_value(*audio::detail::identify_thread(gettid()));
              may_end_.get_future().wait();
          }),
          id_(started_.get_future().get()) {}
    ~WaitingThread() {
        may_end_.set_value();
        thread_.join();
    }
    WaitingThread(const WaitingThread&) = delete;
    WaitingThread& operator=(const WaitingThread&) = delete;

    const audio::detail::ThreadId& id() const { return id_; }

private:
    std::promise<audio::detail::ThreadId> started_;
    std::promise<void> may_end_;
    std::thread thread_;
    audio::detail::ThreadId id_;
};

// The threads of this process with the given name.
inline std::vector<pid_t> threads_named(const std::string& name) {
    std::vector<pid_t> named;
    for (pid_t tid : audio::detail::process_threads().value_or(std::vector<pid_t>{})) {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) named.push_back(tid);
    }
    return named;
}

// A number of a thread's stat file: field `n` counted as proc(5) does (the
// name, which may hold anything, is the second).
inline std::optional<std::uint64_t> stat_field(pid_t tid, int n) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    std::string_view rest(line);
    const std::size_t name_end = rest.rfind(')');
    if (name_end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(name_end + 2);
    for (int field = 3; field < n; ++field) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(space + 1);
    }
    std::uint64_t value = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), value).ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

// How many page faults a thread has taken that needed no disk: each a wait
// for the process's memory map.
inline std::optional<std::uint64_t> minor_faults(pid_t tid) { return stat_field(tid, 10); }

// How often a thread has blocked (voluntary_ctxt_switches).
inline std::optional<std::uint64_t> sleeps_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view key = "voluntary_ctxt_switches:";
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    }
    return std::nullopt;
}

// Waits until `tid` has slept `count` times more: a watchdog that sleeps
// once per look has looked that often meanwhile.
inline bool slept_again(pid_t tid, int count) {
    const auto start = sleeps_of(tid);
    return start && eventually([&] {
               const auto now = sleeps_of(tid);
               return now && *now >= *start + static_cast<std::uint64_t>(count);
           });
}

// A sanitizer records each write in shadow memory of its own, which fork()
// write-protects like any private memory: its writes fault where the
// program's do not.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

// ALSA's null device behind a hook whose device starts a thread of its own
// ("zen dev thread") when it opens, and takes a while to open.
inline std::string device_with_a_thread() {
    return std::string(
               "pcm_hook_type.zen_device_thread { install \"zen_device_thread_install\" "
               "lib \"") +
           ZEN_DEVICE_THREAD_HOOK +
           "\" }\n"
           "pcm.!default { type plug slave.pcm { type hooks slave.pcm { type null } "
           "hooks.0 { type zen_device_thread } } }\n";
}

// An exchange with a broker that ends at once: make_realtime tries no bus.
inline audio::detail::ExchangeBound no_broker_wait() {
    return audio::detail::ExchangeBound{std::chrono::steady_clock::now(), nullptr};
}

// Runs f on a thread of the given normal policy (the nice it inherits is
// kept).
template <class F>
void on_thread_with_policy(int policy, F&& f) {
    std::thread([&] {
        sched_param param{};
        ASSERT_EQ(sched_setscheduler(0, policy, &param), 0);
        f();
    }).join();
}

template <class F>
void on_ordinary_thread(F&& f) {
    on_thread_with_policy(SCHED_OTHER, std::forward<F>(f));
}

// Runs f on a thread with the calling thread's scheduling but without
// CAP_SYS_NICE: threads take their capabilities from the thread that makes
// them, so whatever f starts has none either.
template <class F>
void on_unprivileged_thread_as_it_is(F&& f) {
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
        f();
    }).join();
}

// The same on an ordinary thread.
template <class F>
void on_unprivileged_thread(F&& f) {
    on_ordinary_thread([&] { on_unprivileged_thread_as_it_is(std::forward<F>(f)); });
}

// For as long as it lives: an RLIMIT_RTPRIO of 0 and the system bus at the
// given address.
class Unprivileged {
public:
    explicit Unprivileged(const std::string& bus_address) {
        EXPECT_EQ(getrlimit(RLIMIT_RTPRIO, &saved_limit_), 0);
        rlimit none = saved_limit_;
        none.rlim_cur = 0;
        EXPECT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
        if (const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_bus_ = bus;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
    }
    ~Unprivileged() {
        if (saved_bus_) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_bus_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        setrlimit(RLIMIT_RTPRIO, &saved_limit_);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    rlimit saved_limit_{};
    std::optional<std::string> saved_bus_;
};

}  // namespace realtime_test
