// The memory the engine's score updates take on the audio thread, set up by
// the host: how it works and why is in docs/audio-memory.md.
//
// The host calls set_up_memory() once where it starts, before its threads
// allocate much, and gives the rings it got to the reclaimer it makes for the
// engine; on the audio thread it calls prepare_audio_thread() once before the
// engine renders its first block there. Linking the engine changes nothing of
// the host's allocator: the host chooses one (the program runs on mimalloc,
// see engine/mimalloc_allocator.hpp) or keeps its own.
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
    // for allocators that have such a reserve.
    std::size_t heap_reserve = 256 * kMiB;
    std::size_t heap_reserve_at_least = 32 * kMiB;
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
    Reserved (*set_up)(std::size_t wanted, std::size_t at_least);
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

// Once per process, where the host starts: sets `allocator` up (none: the
// host's stays as it is) and reserves the rings' address space, each the
// most it can between what the plan wants and the least it settles for.
MemorySetUp set_up_memory(const MemoryPlan& plan = {}, const HostAllocator* allocator = nullptr);

// The rings' pool sizes a plan asks for (the reclaimer makes its own pool
// from these when it is given none).
ring::RingPool::Sizes ring_pool_sizes(const MemoryPlan& plan = {});

inline constexpr std::size_t kAudioHeapBytes = 32 * kMiB;
inline constexpr std::size_t kAudioStackBytes = std::size_t{256} << 10;

// On the audio thread, before the engine's first block there: faults
// `heap_bytes` of the calling thread's heap in and frees them again, and
// `stack_bytes` of its stack below where it stands, so that the first
// updates find those pages resident. It faults every page in, so a host
// calls it before its device plays (the demo: in its first audio callback,
// which the device waits for before it starts).
void prepare_audio_thread(std::size_t heap_bytes = kAudioHeapBytes,
                          std::size_t stack_bytes = kAudioStackBytes);

}  // namespace engine
