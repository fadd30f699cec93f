// mimalloc as the program's allocator, for the hosts that choose it (the
// program, and the benchmarks and tests that measure what it runs): linking
// the engine_mimalloc library makes mimalloc the process's malloc, and
// set_up_memory() with this sets it up for the audio thread. Why this
// allocator: docs/audio-memory.md.
#pragma once

#include "engine/audio_thread.hpp"

namespace engine {

const HostAllocator& mimalloc_allocator();

}  // namespace engine
