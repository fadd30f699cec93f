/*
 * Replaces mmap and munmap for the whole program with versions that count each call in a
 * per-thread counter and then make the raw system call.
 */
#include "mapping_counter.hpp"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Each thread counts only its own calls.
thread_local long mappings = 0;

}  // namespace

namespace engine_bench {

long mappings_so_far() { return mappings; }

}  // namespace engine_bench

extern "C" void* mmap(void* start, size_t bytes, int protection, int flags, int file,
                      off_t offset) noexcept {
    ++mappings;
    // Calling the system directly avoids re-entering this same definition.
    return reinterpret_cast<void*>(
        syscall(SYS_mmap, start, bytes, protection, flags, file, offset));
}

extern "C" int munmap(void* start, size_t bytes) noexcept {
    ++mappings;
    return static_cast<int>(syscall(SYS_munmap, start, bytes));
}
