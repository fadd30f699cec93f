// The engine's memory in hosts unlike the test machine, set up as the
// program sets it up: a host that locks its memory hears no old sound from
// storage a ring takes again, steady blocks after an update fault nothing in
// once the helper has caught up, and the set-up reserves what the plan says,
// where the heaps really take their memory from, out of huge pages. Each case
// runs in a child process: the set-up is once per process, and a lock must
// not reach the other tests.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio_thread.hpp"
#include "engine/mimalloc_allocator.hpp"
#include "engine/music_engine.hpp"
#include "engine/reclaimer.hpp"
#include "host_allocator.hpp"
#include "host_conditions.hpp"
#include "ring/resident_memory.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kBlocksPerSecond = 44100 / 128;

using engine_alloc_test::host_allocator;

// What a sequence of updates left for the ear and the audio thread.
struct Heard {
    std::size_t nonzero = 0;    // samples of the new, silent delay that were not zero
    int faulting_blocks = 0;    // steady blocks after it that faulted a page in
    std::size_t discarded = 0;  // ring storage the system took back
};

// A saw through an 8-second delay, replaced by silence, and 3 s later a new
// 8-second delay of silence: the new ring takes the storage the old one
// wrote. Played as the program plays it: the memory set up where the host
// starts, an audio thread of its own.
Heard old_saw_through_a_new_delay() {
    engine::MemoryPlan plan;
    plan.ring_reserve = 128 * kMiB;  // a locked host pays for all of it
    plan.heap_reserve = 64 * kMiB;
    engine::MemorySetUp memory = engine::set_up_memory(plan, &host_allocator());
    Heard heard;
    std::thread audio([&] {
        engine::prepare_audio_thread();
        engine::MusicEngine engine = engine::create_music_engine();
        engine.quantise_updates = false;
        engine.reclaimer = std::make_unique<engine::Reclaimer>(std::move(memory.ring_pool));
        const auto play = [&](int blocks, bool count) {
            for (int n = 0; n < blocks; ++n) {
                const long before = host_test::thread_faults();
                const engine::BlockOutput out = engine::render_block(engine, {});
                if (!count) continue;
                heard.faulting_blocks += host_test::thread_faults() != before;
                for (const float s : out.output[0]) heard.nonzero += s != 0.0f;
            }
        };
        engine::set_score(engine, "o: saw 220 >> delayms 8000 >> mul 0.5");
        play(9 * kBlocksPerSecond, false);
        engine::set_score(engine, "o: sin 440 >> mul 0");
        play(3 * kBlocksPerSecond, false);
        engine.reclaimer->wait_until_idle();
        engine::set_score(engine, "o: sin 440 >> mul 0 >> delayms 8000");
        play(1, false);  // the update
        engine.reclaimer->wait_until_idle();
        play(9 * kBlocksPerSecond, true);
        heard.discarded = engine.reclaimer->ring_pool()->discarded_bytes();
    });
    audio.join();
    return heard;
}

TEST(HostMemory, ANewDelayReadsSilenceAndItsBlocksFaultNothing) {
    const int status = host_test::in_child([] {
        const Heard heard = old_saw_through_a_new_delay();
        std::printf("unlocked: %zu samples not zero, %d blocks faulted, %zu MB given back\n",
                    heard.nonzero, heard.faulting_blocks, heard.discarded / kMiB);
        if (heard.nonzero != 0) return 1;
        if (heard.discarded == 0) return 2;  // the case is the one it means to be
        if (!host_test::kSanitized && heard.faulting_blocks != 0) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A host that locks its memory, as real-time audio hosts do: the system
// refuses to take the old ring's pages back, and the new delay reads silence
// all the same. (On fault: a plain lock would make every reservation
// resident; docs/audio-memory.md says what that costs.)
TEST(HostMemory, InAHostThatLockedItsMemoryANewDelayReadsSilence) {
    const int status = host_test::in_child([] {
        if (!host_test::lock_all_memory(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT))
            return host_test::kCannotTest;
        const Heard heard = old_saw_through_a_new_delay();
        std::printf("locked: %zu samples not zero, %d blocks faulted, %zu MB given back\n",
                    heard.nonzero, heard.faulting_blocks, heard.discarded / kMiB);
        if (heard.nonzero != 0) return 1;
        if (heard.discarded != 0) return 2;  // locked: nothing was given back
        if (!host_test::kSanitized && heard.faulting_blocks != 0) return 3;
        return 0;
    });
    if (status == host_test::kCannotTest) GTEST_SKIP() << "mlockall is not allowed here";
    EXPECT_EQ(status, 0);
}

// The set-up takes its sizes from the plan, and the heap arena it reports is
// where a thread started after it takes its memory from, out of huge pages.
// Once per process: a set-up made by an earlier test of this program would
// already hold the arena a thread takes from, so each case runs in a process
// started afresh, not a fork of this one. 0 when it holds.
int reserves_as_planned(std::size_t heap, std::size_t expected_arena) {
    engine::MemoryPlan plan;
    plan.ring_reserve = 96 * kMiB;
    plan.ring_reserve_at_least = 8 * kMiB;
    plan.heap_reserve = heap;
    plan.heap_reserve_at_least = 8 * kMiB;
    engine::MemorySetUp memory = engine::set_up_memory(plan, &host_allocator());
    if (memory.rings.wanted != 96 * kMiB || memory.rings.got != 96 * kMiB) return 1;
    if (!memory.ring_pool || memory.ring_pool->reserved_bytes() != 96 * kMiB) return 2;
    if (!memory.ring_pool->huge_pages_off()) return 3;
    if (memory.allocator != "mimalloc") return 0;  // no arena to look at
    if (memory.heap.wanted != heap || memory.heap.got != expected_arena) return 4;
    host_test::Mapping arena;
    std::thread([&] {
        auto* block = static_cast<char*>(std::malloc(kMiB / 2));
        if (block == nullptr) return;
        block[0] = 1;
        arena = host_test::mapping_of(block);
        std::free(block);
    }).join();
    if (!host_test::has_flag(arena.flags, "nh")) return 5;
    // The kernel may have joined it with the rings' reservation, which has
    // the same flags: what is left is the arena.
    float* const rings = memory.ring_pool->take(ring::page_bytes());
    const char* const rings_start = reinterpret_cast<const char*>(rings);
    const char* const rings_end = rings_start + memory.ring_pool->reserved_bytes();
    std::size_t bytes = arena.bytes;
    if (arena.start <= rings_start && rings_end <= arena.start + arena.bytes) {
        bytes -= memory.ring_pool->reserved_bytes();
    }
    memory.ring_pool->give_back(rings, ring::page_bytes(), 0);
    std::fprintf(stderr, "the heaps' arena: %zu MB\n", bytes / kMiB);
    return bytes == expected_arena ? 0 : 6;
}

// The heaps take whole 32 MB segments: a plan between two is rounded down.
TEST(HostMemory, TheSetUpReservesWhatThePlanSaysWhereTheHeapsTakeIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::size_t heap;
        std::size_t arena;
    } cases[] = {{64 * kMiB, 64 * kMiB}, {100 * kMiB, 96 * kMiB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heap / kMiB);
        EXPECT_EXIT(_exit(reserves_as_planned(c.heap, c.arena)), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
