// What a host does once on its audio thread before the engine renders its
// first block there, so that the updates the engine applies inside blocks
// take their memory from pages already faulted in and never wait for another
// thread.
//
// The allocator: linking the engine makes mimalloc the program's malloc (the
// engine's CMake target links it; a sanitizer build keeps the sanitizer's).
// It gives each thread its own heap, and a block that another thread frees
// (the reclaimer's helper destroying what an update released) goes back to
// its owner's heap through an atomic list: no lock that the audio thread's own
// allocations take too, as the C library's per-thread arenas have. The
// engine's nodes, tables and parse memory come from the audio thread's heap.
//
// When the engine is loaded it sets the allocator up to keep what it has
// touched: it hands no freed page back to the system and commits none
// piecewise, so neither frees nor allocations in update blocks make a system
// call, and it reserves 1 GB of address space (resident only where touched)
// for every thread's heap. prepare_audio_thread faults `heap_bytes` of the
// calling thread's heap in and frees them again, and faults in `stack_bytes`
// of the calling thread's stack below where it stands. It takes a few
// milliseconds per 32 MB; the host calls it before its device starts playing
// (the demo: in its first audio callback, which the device waits for before
// it starts).
#pragma once

#include <cstddef>

namespace engine {

inline constexpr std::size_t kAudioHeapBytes = std::size_t{32} << 20;
inline constexpr std::size_t kAudioStackBytes = std::size_t{256} << 10;

void prepare_audio_thread(std::size_t heap_bytes = kAudioHeapBytes,
                          std::size_t stack_bytes = kAudioStackBytes);

// Whether the program's malloc is the one the engine brings, whose frees from
// another thread take no lock: false under a sanitizer, or where the host put
// an allocator of its own ahead of it (then the C library's guarantees hold,
// and an update block may wait for the helper's frees).
bool allocator_frees_across_threads_without_lock();

}  // namespace engine
