#include "ring/address_space.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "ring/memory_advice.hpp"
#include "ring/resident_memory.hpp"

namespace ring {
namespace {

// `bytes` at a multiple of `alignment` inside a mapping of `bytes +
// alignment - page`: the rest is unmapped again. Null when the system
// refuses.
void* map_aligned(std::size_t bytes, std::size_t alignment) {
    const std::size_t page = page_bytes();
    const std::size_t slack = alignment > page ? alignment - page : 0;
    void* mapped =
        mmap(nullptr, bytes + slack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (slack == 0) return mapped;
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (at + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    // Unmapping the ends of a mapping of our own only fails for arguments
    // that are not whole pages; these are.
    if (start > at) munmap(mapped, start - at);
    if (at + slack > start) {
        munmap(reinterpret_cast<void*>(start + bytes), at + slack - start);
    }
    return reinterpret_cast<void*>(start);
}

// One attempt at `bytes`; null start when the system refuses it.
AddressSpace map_out_of_huge_pages(std::size_t bytes, std::size_t alignment) {
    void* start = map_aligned(bytes, alignment);
    if (start == nullptr) return {};
    const bool advised = advise(start, bytes, MADV_NOHUGEPAGE) == 0;
    const bool no_huge_pages_here = !advised && errno == EINVAL;
    if (mprotect(start, bytes, PROT_READ | PROT_WRITE) != 0) {
        munmap(start, bytes);
        return {};
    }
    return AddressSpace{start, bytes, advised || no_huge_pages_here};
}

}  // namespace

AddressSpace reserve_address_space(std::size_t bytes, std::size_t at_least, std::size_t alignment) {
    const std::size_t page = page_bytes();
    std::size_t pages = bytes / page;
    const std::size_t least = std::max<std::size_t>(at_least == 0 ? pages : at_least / page, 1);
    for (; pages >= least; pages /= 2) {
        const AddressSpace got = map_out_of_huge_pages(pages * page, alignment);
        if (got.start != nullptr) return got;
    }
    return {};
}

}  // namespace ring
