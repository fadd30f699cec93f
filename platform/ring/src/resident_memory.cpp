#include "ring/resident_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "ring/memory_advice.hpp"

namespace ring {
namespace {

// Writes the byte without changing it, even while another thread writes it
// too: an atomic read-modify-write, written in assembly where it can be,
// because a compiler may turn an atomic add or or of zero into a plain load
// (clang 14 at -O2 does), and a load maps the shared zero page, leaving the
// first write to fault all the same.
inline void write_unchanged(char* byte) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("lock orb $0, %0" : "+m"(*byte) : : "memory");
#else
    // Elsewhere a compare-exchange of the value with itself through a
    // volatile pointer, which the compiler must perform as written.
    volatile char* const at = byte;
    char seen = *at;
    while (
        !__atomic_compare_exchange_n(at, &seen, seen, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
#endif
}

}  // namespace

std::size_t page_bytes() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Another thread may write the pages meanwhile; neither the populate nor the
// read changes a byte, so there is nothing for ThreadSanitizer to order.
__attribute__((no_sanitize("thread"))) void make_resident(void* start, std::size_t bytes) {
    const std::size_t page = page_bytes();
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    if (end <= first) return;
    // In slices, so that a thread waiting to map or unmap memory (which takes
    // the lock a populate holds) waits for one slice at most.
    constexpr std::size_t kSlice = std::size_t{2} << 20;
    for (std::uintptr_t at = first; at < end; at += kSlice) {
        const std::size_t length = std::min<std::uintptr_t>(kSlice, end - at);
        const bool populated =
            advise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) == 0;
        for (std::uintptr_t p = at; p < at + length; p += page) {
            char& byte = *reinterpret_cast<char*>(p);
            if (populated) {
                // Populated pages still cost a trap on their first access from
                // user space under some hypervisors (the host's page tables
                // are filled lazily); a read pays it here. The value is unused.
                static_cast<void>(*static_cast<volatile char*>(&byte));
            } else {
                // Kernels before 5.14, or memory that refuses the advice.
                write_unchanged(&byte);
            }
        }
    }
}

}  // namespace ring
