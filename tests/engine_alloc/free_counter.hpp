#pragma once

#include <cstddef>
#include <utility>

// Counting what the calling thread asks of the allocator and the system in
// this test program: frees (operator delete ends in free), frees of blocks of
// kLargeBytes or more, the memory system calls that can sleep on the mapping
// lock (mmap, munmap, madvise, mprotect), and the thread's voluntary context
// switches (each one a wait: a lock taken by another thread, a sleeping
// system call) and its page faults (each page of fresh memory it touched
// first). While a count runs, only calls on the counting thread are
// counted; other threads (the engine's reclaimer) never are.
//
// How frees are seen depends on the allocator the program runs on:
// free_counter.cpp interposes free over mimalloc's (or the C library's), and
// under AddressSanitizer or ThreadSanitizer installs the sanitizer's free
// hook instead. The memory system calls are interposed, and so counted,
// only where no sanitizer runs, and only those made through the C library's
// functions: the engine's and mimalloc's. The C library's own malloc calls
// the kernel directly, so on it the counts miss the allocator's calls
// (bench/engine/memory_calls_in_blocks.sh counts those, under strace).
namespace free_test {

inline constexpr std::size_t kLargeBytes = std::size_t{16} << 10;

struct Frees {
    std::size_t all = 0;       // blocks freed
    std::size_t large = 0;     // of them, blocks of kLargeBytes or more
    std::size_t mapped = 0;    // mmap calls
    std::size_t unmapped = 0;  // munmap calls
    std::size_t advised = 0;   // madvise and mprotect calls
    long waits = 0;            // voluntary context switches
    long faults = 0;           // page faults

    bool operator==(const Frees&) const = default;
    Frees& operator+=(const Frees& more);
};

// Which allocator the counts see: "mimalloc", "glibc", "AddressSanitizer" or
// "ThreadSanitizer".
const char* counted_allocator();

void start_counting();
Frees stop_counting();

// What the calling thread does while `body` runs.
template <class Body>
Frees frees_during(Body&& body) {
    start_counting();
    std::forward<Body>(body)();
    return stop_counting();
}

}  // namespace free_test
