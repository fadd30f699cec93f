#include "engine/audio_thread.hpp"

#include <alloca.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/reclaimer.hpp"
#include "ring/resident_memory.hpp"

#if defined(__GLIBC__)
extern "C" void* __libc_malloc(std::size_t bytes) noexcept;
#endif

namespace engine {
namespace {

// Blocks below the mapping threshold, so that they come from the thread's heap.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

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

bool c_library_serves_malloc() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The C library's malloc is another name for this one; an allocator put
    // ahead of it has a malloc of its own.
    return reinterpret_cast<void*>(&std::malloc) == reinterpret_cast<void*>(&__libc_malloc);
#else
    return false;
#endif
}

Reserved tune_c_library(std::size_t, std::size_t, std::size_t) {
#ifdef __GLIBC__
    // Freed memory stays with the heap (no trim), the top grows in steps
    // large enough for an update, and blocks below 8 MB come from the heap
    // rather than mappings of their own.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
#endif
    return {};
}

std::string megabytes(std::size_t bytes) { return std::to_string(bytes / kMiB) + " MB"; }

// As much of `wanted` as leaves the plan's room for the host; below the
// least a reservation settles for, it then takes nothing.
std::size_t within_room(std::size_t wanted, const MemoryPlan& plan) {
    const std::size_t room = room_to_map();
    if (room <= plan.leave_unreserved) return 0;
    return std::min(wanted, room - plan.leave_unreserved);
}

}  // namespace

const HostAllocator& tuned_c_library_allocator() {
    static const HostAllocator allocator{"the C library's", c_library_serves_malloc,
                                         tune_c_library};
    return allocator;
}

ring::RingPool::Sizes ring_pool_sizes(const MemoryPlan& plan) {
    ring::RingPool::Sizes sizes = default_ring_pool_sizes();
    sizes.reserve = plan.ring_reserve;
    sizes.reserve_at_least = plan.ring_reserve_at_least;
    return sizes;
}

MemorySetUp set_up_memory(const MemoryPlan& plan, const HostAllocator* allocator) {
    MemorySetUp got;
    if (allocator != nullptr) {
        if (allocator->serves_malloc()) {
            got.heap = allocator->set_up(plan.heap_reserve, plan.heap_reserve_at_least,
                                         within_room(plan.heap_reserve, plan));
            got.allocator = allocator->name;
        } else {
            got.allocator =
                std::string("the host's: ") + allocator->name + " does not serve malloc";
        }
    }
    ring::RingPool::Sizes rings = ring_pool_sizes(plan);
    rings.reserve = within_room(rings.reserve, plan);
    got.ring_pool = ring::RingPool::create(rings);
    got.rings = Reserved{plan.ring_reserve, got.ring_pool ? got.ring_pool->reserved_bytes() : 0};
    return got;
}

std::string MemorySetUp::shortfall() const {
    std::string line = "audio memory: reserved";
    const auto part = [&](const char* what, const Reserved& reserved) {
        line += " " + (reserved.got == 0 ? std::string("none") : megabytes(reserved.got)) + " of " +
                megabytes(reserved.wanted) + " " + what;
    };
    if (heap.short_of_wanted()) part("for the heap", heap);
    if (heap.short_of_wanted() && rings.short_of_wanted()) line += " and";
    if (rings.short_of_wanted()) part("for delay rings", rings);
    return line + "; large score updates may cost audio blocks, the music plays on";
}

void prepare_audio_thread(std::size_t heap_bytes, std::size_t stack_bytes) {
    fault_in_heap(heap_bytes);
    if (stack_bytes > 0) fault_in_stack(stack_bytes);
}

}  // namespace engine
