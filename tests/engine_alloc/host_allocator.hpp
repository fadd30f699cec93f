#pragma once

#include "engine/audio_thread.hpp"
#include "engine/mimalloc_allocator.hpp"

namespace engine_alloc_test {

// The allocator this program runs on: the program's, or the C library's, as
// a host that links only the engine has it.
inline const engine::HostAllocator& host_allocator() {
#ifdef ZEN_TEST_C_LIBRARY
    return engine::tuned_c_library_allocator();
#else
    return engine::mimalloc_allocator();
#endif
}

}  // namespace engine_alloc_test
