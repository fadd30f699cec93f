#include "engine/mimalloc_allocator.hpp"

#include <algorithm>
#include <cstdlib>

#ifdef ZEN_ENGINE_MIMALLOC
#include <mimalloc.h>
#include <sys/mman.h>

#include "ring/address_space.hpp"
#endif

namespace engine {
namespace {

#ifdef ZEN_ENGINE_MIMALLOC
// Memory the allocator has touched stays with it: it hands no page back (no
// madvise, no decommit) when blocks are freed, by this thread or by the
// reclaimer's helper freeing what this thread allocated, and so never
// commits a range again (no mprotect). Its own switch for this does not
// cover the decommits it schedules for free ranges of a segment, so those
// are scheduled for a time that never comes.
constexpr long kNeverMs = 1L << 40;

void keep_touched_memory() {
    mi_option_disable(mi_option_allow_decommit);
    mi_option_disable(mi_option_page_reset);
    mi_option_disable(mi_option_abandoned_page_decommit);
    mi_option_set(mi_option_decommit_delay, kNeverMs);
    mi_option_set(mi_option_segment_decommit_delay, kNeverMs);
    mi_option_set(mi_option_decommit_extend_delay, 0);
    mi_option_enable(mi_option_eager_commit);
    mi_option_set(mi_option_eager_commit_delay, 0);
}

bool serves_malloc() {
    void* probe = std::calloc(1, 16);
    const bool ours = mi_is_in_heap_region(probe);
    std::free(probe);
    return ours;
}

// The arena every thread's heap takes its segments from before the
// allocator asks the system for more: committed, so that taking a segment
// makes no system call; resident only where touched; out of transparent
// huge pages, where a heap's first touch of a fresh range would fault in
// 2 MB at once. The engine reserves it (as it does the rings' memory) and
// hands it to mimalloc, which would otherwise reserve it with huge pages as
// the system's setting has them.
//
// mimalloc finds a block's segment by masking the block's address, so the
// arena starts on a segment boundary (32 MB in mimalloc 2.0, where the
// arenas it reserves itself start). It hands out whole segments only, so
// the arena is a whole number of them: what is reported is what it uses.
constexpr std::size_t kSegmentAlignment = std::size_t{32} << 20;

Reserved set_up(std::size_t wanted, std::size_t at_least, std::size_t at_most) {
    keep_touched_memory();
    Reserved got{wanted, 0};
    const ring::AddressSpace arena = ring::reserve_address_space(
        std::min(wanted, at_most), std::max(at_least, kSegmentAlignment), kSegmentAlignment);
    if (arena.start == nullptr) return got;
    const std::size_t segments = arena.bytes & ~(kSegmentAlignment - 1);
    if (segments < arena.bytes) {
        munmap(static_cast<char*>(arena.start) + segments, arena.bytes - segments);
    }
    if (!mi_manage_os_memory(arena.start, segments, true, false, true, -1)) {
        munmap(arena.start, segments);
        return got;
    }
    got.got = segments;
    return got;
}
#else
// Built under a sanitizer, whose allocator serves malloc.
bool serves_malloc() { return false; }
Reserved set_up(std::size_t wanted, std::size_t, std::size_t) { return Reserved{wanted, 0}; }
#endif

}  // namespace

const HostAllocator& mimalloc_allocator() {
    static const HostAllocator allocator{"mimalloc", serves_malloc, set_up};
    return allocator;
}

}  // namespace engine
