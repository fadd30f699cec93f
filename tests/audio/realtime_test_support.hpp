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

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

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

// Runs f on an ordinary thread without CAP_SYS_NICE: threads take their
// capabilities from the thread that makes them, so whatever f starts has
// none either.
template <class F>
void on_unprivileged_thread(F&& f) {
    on_ordinary_thread([&] {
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
    });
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
