// The memory set-up settles for what it can get and says what it got: a host
// whose address space is limited still gets ring memory, and the line it
// prints says what fell short.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/audio_thread.hpp"
#include "host_allocator.hpp"

namespace {

// What this process has mapped (VmSize), which an address-space limit binds.
[[maybe_unused]] std::size_t mapped_bytes() {  // unused where a sanitizer skips the limit cases
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmSize:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

struct Outcome {
    std::size_t heap, rings, room_after;
    bool short_of_wanted;
};

TEST(MemorySetUp, SettlesForLessAndSaysWhatFellShort) {
    engine::MemoryPlan plan;
    plan.ring_reserve = std::size_t{1} << 62;  // more than any address space
    const engine::MemorySetUp memory = engine::set_up_memory(plan);
    ASSERT_NE(memory.ring_pool, nullptr);
    EXPECT_GE(memory.rings.got, plan.ring_reserve_at_least);
    EXPECT_EQ(memory.ring_pool->reserved_bytes(), memory.rings.got);
    EXPECT_TRUE(memory.short_of_wanted());
    const std::string line = memory.shortfall();
    EXPECT_NE(line.find("for delay rings"), std::string::npos) << line;
    EXPECT_EQ(line.find("for the heap"), std::string::npos) << line;
    EXPECT_EQ(memory.allocator, "the host's, untouched");
}

// Under an address-space limit the set-up takes only what leaves the plan's
// room to the host (its threads' stacks, its libraries' later mappings):
// taken to the last megabyte, the next thread could not start. Where the
// room left is below the least a reservation settles for, it takes none and
// says so. Each case runs in a child process of its own, which the limit binds.
TEST(MemorySetUp, LeavesTheHostItsRoomUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
    struct Case {
        std::size_t room_mb;  // above what the process maps when the limit is set
        bool reserves;        // anything at all
        bool short_of_wanted;
    };
    const Case cases[] = {{1024, true, false},
                          {256, true, true},
                          {200, true, true},
                          {150, false, true},
                          {64, false, true}};
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.room_mb) + " MB of room");
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            const std::size_t limit = mapped_bytes() + c.room_mb * kMiB;
            const rlimit as{limit, limit};
            if (setrlimit(RLIMIT_AS, &as) != 0) _exit(2);
            const engine::MemorySetUp memory =
                engine::set_up_memory({}, &engine_alloc_test::host_allocator());
            const std::size_t mapped = mapped_bytes();
            const Outcome outcome{memory.heap.got, memory.rings.got,
                                  mapped < limit ? limit - mapped : 0, memory.short_of_wanted()};
            char line[160] = {};
            std::snprintf(line, sizeof line, "%s", memory.shortfall().c_str());
            const bool written = write(report[1], &outcome, sizeof outcome) == sizeof outcome &&
                                 write(report[1], line, sizeof line) == sizeof line;
            _exit(written ? 0 : 3);
        }
        close(report[1]);
        Outcome outcome{};
        char line[160] = {};
        const bool read_all = read(report[0], &outcome, sizeof outcome) == sizeof outcome &&
                              read(report[0], line, sizeof line) == sizeof line;
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_TRUE(read_all);
        // The set-up's own bookkeeping (the pool's maps of its pages) takes
        // a little of the room besides: on the C library's allocator, tuned,
        // the heap grows 16 MB at a time for it.
        constexpr std::size_t kBookkeeping = 24 * kMiB;
        const engine::MemoryPlan plan;
        EXPECT_GE(outcome.room_after + kBookkeeping, std::min(c.room_mb * kMiB, plan.leave_unreserved))
            << outcome.room_after / kMiB << " MB left";
        EXPECT_EQ(outcome.heap + outcome.rings > 0, c.reserves)
            << outcome.heap / kMiB << " MB heap, " << outcome.rings / kMiB << " MB rings";
        EXPECT_EQ(outcome.short_of_wanted, c.short_of_wanted);
        if (!c.reserves) {
            EXPECT_NE(std::string(line).find("none of 512 MB for delay rings"), std::string::npos)
                << line;
        }
    }
#endif
}

}  // namespace
