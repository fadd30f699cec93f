// fork() write-protects every private page of the process for copy-on-write,
// and the next write to one faults and waits for the memory-map lock that
// the forking thread holds while it copies the address space: on one CPU,
// behind a raised thread that spins, for good. The watchdog writes only to
// memory of its own that fork() leaves writable, so a host that forks makes
// it take no page fault. Counted in faults, not timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "alsa_config.hpp"
#include "audio/output_stream.hpp"
#include "fork_proof_thread.hpp"
#include "realtime_test_support.hpp"

namespace {

using namespace realtime_test;

constexpr const char* kNullDevice = "pcm.!default { type plug slave.pcm { type null } }";

// A child that starts a thread, allocates and ends: glibc's fork must have
// left it a working process, whatever stacks the parent's threads had.
void fork_a_child_that_works() {
    const pid_t child = fork();
    if (child == 0) {
        bool ran = false;
        std::thread([&] { ran = true; }).join();
        void* memory = std::malloc(1 << 20);
        std::free(memory);
        _exit(ran ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The calling thread's minor faults, read without allocating and with the
// text on this thread's stack, so that the reading itself faults nothing in.
std::uint64_t own_minor_faults() {
    std::array<char, 1024> text{};
    const int fd = ::open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, text.data(), text.size(), 0);
    if (fd >= 0) ::close(fd);
    if (n <= 0) return UINT64_MAX;
    std::string_view rest(text.data(), static_cast<std::size_t>(n));
    rest.remove_prefix(rest.rfind(')') + 2);
    // The state is field 3, the minor faults field 10.
    for (int field = 3; field < 10; ++field) rest.remove_prefix(rest.find(' ') + 1);
    std::uint64_t faults = UINT64_MAX;
    std::from_chars(rest.data(), rest.data() + rest.size(), faults);
    return faults;
}

// Every page of the thread's stack below the caller's frame and of its
// arena, written once.
[[gnu::noinline]] void write_every_page(std::span<const std::byte> stack,
                                        std::span<std::byte> arena) {
    volatile std::byte here{};
    const auto* top = const_cast<const std::byte*>(&here) - 4096;
    for (const std::byte* at = top; at >= stack.data() + 64; at -= 1024) {
        *const_cast<volatile std::byte*>(at) = std::byte{1};
    }
    for (std::size_t i = 0; i < arena.size(); i += 1024) {
        *static_cast<volatile std::byte*>(&arena[i]) = std::byte{1};
    }
}

// The thread's stack and arena: after forks of another thread, writing
// every page of them takes no fault (each page was written before the
// thread started, and fork() leaves them writable), and each child works.
TEST(ForkProofThread, ItsStackAndArenaTakeNoFaultAfterTheProcessForks) {
    if (sanitized) GTEST_SKIP() << "a sanitizer's own writes fault after a fork";
    std::atomic<bool> forked{false};
    std::atomic<const audio::detail::ForkProofThread*> self{nullptr};
    std::uint64_t faults = UINT64_MAX;
    {
        const audio::detail::ForkProofThread thread(
            256 * 1024, 64 * 1024, [&](std::span<std::byte> arena) {
                forked.wait(false);
                const std::uint64_t before = own_minor_faults();
                write_every_page(self.load()->stack(), arena);
                faults = own_minor_faults() - before;
            });
        self = &thread;
        for (int i = 0; i < 5; ++i) fork_a_child_that_works();
        forked = true;
        forked.notify_one();
    }
    EXPECT_EQ(faults, 0u);
}

// Through the public stream, raised directly: the watchdog's minor faults
// over its looks after five forks of the host.
TEST(ForkProofThread, TheWatchdogTakesNoPageFaultWhenTheHostForks) {
    if (sanitized) GTEST_SKIP() << "a sanitizer's own writes fault after a fork";
    if (!fifo_granted()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    AlsaConfig config(kNullDevice);
    on_ordinary_thread([&] {
        auto opened = audio::OutputStream::open("default", {}, [](audio::OutputBuffer) {});
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        auto& stream = opened.value();
        ASSERT_TRUE(stream.play().ok());
        ASSERT_TRUE(eventually([&] { return stream.realtime_threads().has_value(); }));
        ASSERT_GE(*stream.realtime_threads(), 1u);
        const auto watchdogs = threads_named("audio rt watch");
        ASSERT_EQ(watchdogs.size(), 1u);
        const pid_t watchdog = watchdogs[0];
        ASSERT_TRUE(is_realtime(sched_getscheduler(watchdog)));
        ASSERT_TRUE(slept_again(watchdog, 2));
        const auto before = minor_faults(watchdog);
        ASSERT_TRUE(before.has_value());
        for (int i = 0; i < 5; ++i) {
            fork_a_child_that_works();
            ASSERT_TRUE(slept_again(watchdog, 3)) << "the watchdog stopped looking";
        }
        EXPECT_EQ(minor_faults(watchdog), before) << "faults over its looks after 5 forks";
    });
}

}  // namespace
