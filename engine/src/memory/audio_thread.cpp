#include "engine/audio_thread.hpp"

#include <alloca.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "ring/resident_memory.hpp"

#ifdef ZEN_ENGINE_MIMALLOC
#include <mimalloc.h>
#endif

namespace engine {
namespace {

// Blocks below the mapping threshold, so that they come from the thread's heap.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

#ifdef ZEN_ENGINE_MIMALLOC
// Address space the allocator takes its segments from before it asks the
// system for more: every thread's heap and the engine's largest updates fit.
// A page of it costs memory only once it is touched.
constexpr std::size_t kArenaBytes = std::size_t{1} << 30;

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

// The allocator's arena, committed: segments come from it before the
// allocator asks the system for more.
void reserve_arena() { mi_reserve_os_memory(kArenaBytes, true, false); }

// When the engine is loaded, before the host's threads allocate much: the
// segments they take come from the arena from then on.
const bool kArenaFromLoad = (keep_touched_memory(), reserve_arena(), true);
#else
constexpr int kMapThreshold = 8 << 20;

void keep_touched_memory() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
}

#endif

void fault_in_heap(std::size_t bytes) {
    std::vector<void*> blocks;
    blocks.reserve(bytes / kBlockBytes + 1);
    for (std::size_t done = 0; done < bytes; done += kBlockBytes) {
        void* block = std::malloc(kBlockBytes);
        if (block == nullptr) break;
        ring::make_resident(block, kBlockBytes);
        blocks.push_back(block);
    }
    // The newest first: each joins the free top of the heap.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
}

[[gnu::noinline]] void fault_in_stack(std::size_t bytes) {
    char* below = static_cast<char*>(alloca(bytes));
    ring::make_resident(below, bytes);
    asm volatile("" : : "r"(below) : "memory");
}

}  // namespace

bool allocator_frees_across_threads_without_lock() {
#ifdef ZEN_ENGINE_MIMALLOC
    void* probe = std::calloc(1, 16);
    const bool ours = mi_is_in_heap_region(probe);
    std::free(probe);
    return ours;
#else
    return false;
#endif
}

void prepare_audio_thread(std::size_t heap_bytes, std::size_t stack_bytes) {
    keep_touched_memory();
    fault_in_heap(heap_bytes);
    if (stack_bytes > 0) fault_in_stack(stack_bytes);
}

}  // namespace engine
