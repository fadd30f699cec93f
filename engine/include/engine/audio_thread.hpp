// What a host does once on its audio thread before the engine renders its
// first block there, so that the updates the engine applies inside blocks
// take their memory from pages already faulted in.
//
// The allocator gives each thread its own heap; the engine's nodes, tables and
// parse memory come from the audio thread's. This makes the allocator keep
// what it has touched (it never hands freed memory back to the system, and
// blocks up to 8 MB come from the heap rather than fresh mappings), then
// faults `heap_bytes` of the calling thread's heap in and frees them again,
// and faults in `stack_bytes` of the calling thread's stack below where it
// stands. It takes a few milliseconds per 32 MB; the host calls it before its
// device starts playing (the demo: in its first audio callback, which the
// device waits for before it starts).
#pragma once

#include <cstddef>

namespace engine {

inline constexpr std::size_t kAudioHeapBytes = std::size_t{32} << 20;
inline constexpr std::size_t kAudioStackBytes = std::size_t{256} << 10;

void prepare_audio_thread(std::size_t heap_bytes = kAudioHeapBytes,
                          std::size_t stack_bytes = kAudioStackBytes);

}  // namespace engine
