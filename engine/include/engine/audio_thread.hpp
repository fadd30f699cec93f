// The memory the engine's score updates take on the audio thread, set up by
// the host: how it works and why is in docs/audio-memory.md, whose "For host
// authors" says what each step buys and what happens without it. A host
// takes these steps, in this order (the program: open_soundtrack_output() in
// demo/src/soundtrack/audio_model.cpp and its first audio callback):
//
//   1. set_up_memory(plan, allocator): once per process, on any thread,
//      before the audio thread exists (a thread's heap takes its first
//      segments when that thread first allocates).
//   2. When the result's short_of_wanted(), print its shortfall() (one line;
//      the engine plays on either way).
//   3. Build the engine (create_music_engine, set_score) on that thread.
//   4. engine.reclaimer = std::make_unique<Reclaimer>(std::move(result.ring_pool)),
//      before the engine's first block.
//   5. prepare_audio_thread() on the audio thread, once, before the engine's
//      first block there, before the device plays.
//   6. render_block() on the audio thread.
//
// Linking the engine changes nothing of the host's allocator: the host
// chooses one (the program runs on mimalloc, see engine/mimalloc_allocator.hpp)
// or keeps its own.
#pragma once

#include <cstddef>
#include <string>

#include "ring/ring_pool.hpp"

namespace engine {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// What the host wants set aside, and the least it settles for.
struct MemoryPlan {
    // Address space for long rings: what the demo score holds at once with
    // room for the rings of many updates being built while older ones wait
    // to be cleared.
    std::size_t ring_reserve = 512 * kMiB;
    std::size_t ring_reserve_at_least = 64 * kMiB;
    // Address space the host's allocator takes every thread's heap from
    // before it asks the system (committed, resident only where touched);
    // for allocators that have such a reserve. mimalloc's is whole 32 MB
    // segments, at least one: a size between two is rounded down.
    std::size_t heap_reserve = 256 * kMiB;
    std::size_t heap_reserve_at_least = 32 * kMiB;
    // What the reservations leave of the room a limit gives (an address-space
    // limit, strict overcommit) for what the host maps after the set-up: its
    // threads' stacks (8 MB each), the audio thread's first allocations, a
    // software renderer's compiled shaders. The program maps 73 MB after its
    // set-up; taken to the last megabyte, the reservations would make a
    // thread's start or a library's mapping fail instead.
    std::size_t leave_unreserved = 128 * kMiB;
};

struct Reserved {
    std::size_t wanted = 0;
    std::size_t got = 0;
    bool short_of_wanted() const { return got < wanted; }
};

// An allocator a host has chosen to run on, and how to set it up for the
// audio thread: keep the memory it has touched, so that neither frees nor
// allocations in an update block make a system call, and reserve the address
// space its heaps grow into (where it has such a reserve).
struct HostAllocator {
    const char* name;
    // Whether it is the one serving the process's malloc (not where a
    // sanitizer or another allocator was put ahead of it).
    bool (*serves_malloc)();
    // Reserves the most it can up to `at_most` (at most `wanted`), and
    // nothing below `at_least`; what it got of `wanted`.
    Reserved (*set_up)(std::size_t wanted, std::size_t at_least, std::size_t at_most);
};

// The C library's allocator, tuned to keep what it has touched: for a host
// that runs on it and wants its update blocks free of memory system calls.
// Changes the whole process's malloc: only a host that chooses it.
const HostAllocator& tuned_c_library_allocator();

// What set_up_memory() got.
struct MemorySetUp {
    // The allocator set up, or why none was.
    std::string allocator = "the host's, untouched";
    Reserved heap;  // {0, 0} where the allocator was left untouched
    Reserved rings;
    // The rings' memory, for the reclaimer (null when no address space at
    // all could be had: long rings then map their own storage).
    ring::RingPool::Handle ring_pool;

    bool short_of_wanted() const { return heap.short_of_wanted() || rings.short_of_wanted(); }
    // One line saying what could not be had, for the host to print when
    // short_of_wanted(); the engine plays on either way.
    std::string shortfall() const;
};

// Once per process, where the host starts, before its audio thread exists
// (step 1 above): sets `allocator` up (none: the host's stays as it is) and
// reserves the rings' address space, each the most it can between what the
// plan wants and the least it settles for, out of transparent huge pages,
// leaving `plan.leave_unreserved` of what a limit allows; where not even the
// least fits, that part gets nothing.
// It makes the first 72 MB of the rings' memory resident on the calling
// thread (tens of milliseconds). In a host that has locked its future
// memory (mlockall with MCL_FUTURE and without MCL_ONFAULT) every byte
// reserved becomes resident here: such a host sizes the plan for that
// (docs/audio-memory.md).
MemorySetUp set_up_memory(const MemoryPlan& plan = {}, const HostAllocator* allocator = nullptr);

// How much more this process may map before a limit refuses it: the least of
// what is left under the address-space limit (RLIMIT_AS, against VmSize), the
// data limit (RLIMIT_DATA, against VmData) and, under strict overcommit, the
// system's commit limit (CommitLimit against Committed_AS); SIZE_MAX where
// none applies or what is used cannot be read. set_up_memory() leaves
// `leave_unreserved` of it to the host.
std::size_t room_to_map();

// The rings' pool sizes a plan asks for: its reservation, with the default
// ready part, margin and linger. A Reclaimer made without a pool makes its
// own from default_ring_pool_sizes() (reclaimer.hpp), which are these sizes
// for the default plan, whatever plan the host has.
ring::RingPool::Sizes ring_pool_sizes(const MemoryPlan& plan = {});

inline constexpr std::size_t kAudioHeapBytes = 32 * kMiB;
inline constexpr std::size_t kAudioStackBytes = std::size_t{256} << 10;

// On the audio thread, once, before the engine's first block there (step 5
// above): faults `heap_bytes` of the calling thread's heap in and frees them
// again, and `stack_bytes` of its stack below where it stands, so that the
// first updates find those pages resident. It faults every page in (32 MB:
// milliseconds), so a host calls it before its device plays (the demo: in
// its first audio callback, which the device waits for before it starts).
// Without it, the first updates fault in the heap and stack they reach,
// hundreds of pages in one block.
void prepare_audio_thread(std::size_t heap_bytes = kAudioHeapBytes,
                          std::size_t stack_bytes = kAudioStackBytes);

}  // namespace engine
