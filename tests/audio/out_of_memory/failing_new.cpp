/*
 * Replaces every form of the global operator new and delete, so that each new draws on malloc or
 * aligned_alloc and each delete on free, and every new first passes a counter that can make it
 * throw std::bad_alloc. arm() resets the count, the target and the thrown flag before it switches
 * counting on, and disarm() switches it off before reading them. Whether an allocation counts is
 * decided at that moment: in caller mode by a thread-local mark set with mark_caller(), in helper
 * mode by the calling thread's name.
 */
#include "failing_new.hpp"

#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace failing_new {

namespace {

constexpr int off = 0;
std::atomic<int> armed{off};  // off, or 1 + Threads
std::atomic<std::size_t> counted{0};
std::atomic<std::size_t> chosen{0};
std::atomic<bool> threw{false};
// Thread-local, so only the thread that called mark_caller() sees true.
thread_local bool is_caller = false;

bool named_as_a_helper() {
    char name[16]{};
    // PR_GET_NAME fills at most 16 bytes with the terminator, which the zeroed buffer also covers.
    if (prctl(PR_GET_NAME, name) != 0) return false;
    return std::strcmp(name, caller_name) == 0 || std::strcmp(name, "audio rt ask") == 0 ||
           std::strcmp(name, "audio rt watch") == 0;
}

bool counts_here() {
    const int mode = armed.load(std::memory_order_acquire);
    if (mode == off) return false;
    if (mode == 1 + static_cast<int>(Threads::caller)) return is_caller;
    // In helper mode the marked caller is left out though it carries caller_name, so only other
    // threads of that name count, such as the set-up thread that takes it.
    return !is_caller && named_as_a_helper();
}

void count_or_fail() {
    if (!counts_here()) return;
    // fetch_add returns the earlier value, so numbering starts at 1 and a target of 0 is never
    // reached; since the count only grows, the throw happens once per arming.
    const std::size_t n = counted.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (n == chosen.load(std::memory_order_acquire)) {
        threw.store(true, std::memory_order_release);
        throw std::bad_alloc();
    }
}

void* allocate(std::size_t size) {
    count_or_fail();
    // Asking for 1 byte when size is 0 keeps new(0) from throwing where malloc(0) may return null.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    count_or_fail();
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: size 10 at alignment 64
    // rounds to 64; size 0 rounds to 0 and is replaced by one alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void mark_caller() {
    is_caller = true;
    pthread_setname_np(pthread_self(), caller_name);
}

void arm(Threads which, std::size_t fail_at) {
    counted.store(0, std::memory_order_release);
    chosen.store(fail_at, std::memory_order_release);
    threw.store(false, std::memory_order_release);
    // Stored last with release, so a thread that loads it armed also sees the fresh count, target
    // and flag.
    armed.store(1 + static_cast<int>(which), std::memory_order_release);
}

Counted disarm() {
    armed.store(off, std::memory_order_release);
    return Counted{counted.load(std::memory_order_acquire), threw.load(std::memory_order_acquire)};
}

}  // namespace failing_new

void* operator new(std::size_t size) { return failing_new::allocate(size); }
void* operator new[](std::size_t size) { return failing_new::allocate(size); }
// The nothrow forms still count and turn the chosen failure into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return failing_new::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return failing_new::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return failing_new::allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return failing_new::allocate_aligned(size, alignment);
}

// Every new above takes its memory from malloc or aligned_alloc, so plain free releases each form.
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
