#include "engine/audio_thread.hpp"

#include <alloca.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "ring/resident_memory.hpp"

namespace engine {
namespace {

// Blocks below the mapping threshold, so that they come from the thread's heap.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr int kMapThreshold = 8 << 20;

void keep_touched_memory() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
}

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

void prepare_audio_thread(std::size_t heap_bytes, std::size_t stack_bytes) {
    keep_touched_memory();
    fault_in_heap(heap_bytes);
    if (stack_bytes > 0) fault_in_stack(stack_bytes);
}

}  // namespace engine
