/*
 * Replaces the global operator new and delete so that each allocation adds one to a counter kept
 * for the thread making it, which alloc_test::allocation_count reads. Plain and nothrow forms
 * allocate with malloc through allocate, and aligned forms allocate with aligned_alloc through
 * allocate_aligned. Every delete form shown releases with free. Deletes are never counted, so the
 * count only grows, and the difference of two readings is the number of allocations made between
 * them.
 */
#include "alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

// Kept per thread, so allocations made on other threads never enter a test's difference.
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size) {
    // Counted before the request is made, so a request that fails still counts.
    ++allocations;
    // A zero-byte request asks malloc for one byte, so new still returns a usable non-null
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    ++allocations;
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment. For example, 10 bytes at
    // alignment 16 gives (10 + 15) / 16 * 16 = 16. A size of 0 is given one alignment's worth
    // instead.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace alloc_test {
std::size_t allocation_count() { return allocations; }
}  // namespace alloc_test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
