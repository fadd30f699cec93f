#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <span>

// A thread whose own writes never wait for a fork() elsewhere in the
// process. fork() write-protects every private page of the parent for
// copy-on-write, so the next write to one faults, and the fault waits for
// the memory-map lock that the forking thread holds while it copies the
// address space: a real-time thread that must not wait (the watchdog) may
// write only to memory that fork() leaves alone. This thread's stack (and
// with it glibc's descriptor of the thread, its static TLS, errno and the
// area the kernel writes the thread's CPU to) and an arena for what it
// keeps lie in one mapping of its own that is shared rather than private,
// so that fork() leaves its pages writable in the parent. Every page is
// written once before the thread starts, so that none is faulted in later.
namespace audio::detail {

class ForkProofThread {
public:
    // What the thread runs, given the arena; it must not throw.
    using Body = std::function<void(std::span<std::byte> arena)>;

    // Starts `body` at SCHED_OTHER (whatever its creator's policy), with
    // every signal blocked (a host's handler would write the host's memory),
    // on a stack of at least `stack_bytes` and with an arena of at least
    // `arena_bytes`. Throws std::system_error when the mapping or the
    // thread cannot be had.
    ForkProofThread(std::size_t stack_bytes, std::size_t arena_bytes, Body body);
    // Joins the thread.
    ~ForkProofThread();
    ForkProofThread(const ForkProofThread&) = delete;
    ForkProofThread& operator=(const ForkProofThread&) = delete;

    // The stack the thread was given, for the tests.
    std::span<const std::byte> stack() const { return stack_; }

private:
    static void* start(void* self);

    Body body_;
    std::byte* mapping_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    std::span<std::byte> stack_;
    std::span<std::byte> arena_;
    pthread_t thread_{};
};

}  // namespace audio::detail
