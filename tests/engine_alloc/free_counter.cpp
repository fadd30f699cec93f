#include "free_counter.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEN_COUNT_THROUGH_SANITIZER 1
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// The sanitizer runtimes' allocator interface, which g++ ships no header for.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif
#elif defined(ZEN_TEST_MIMALLOC)
#include <mimalloc.h>
#else
extern "C" void __libc_free(void* block) noexcept;
#endif

namespace {

thread_local bool counting = false;
thread_local free_test::Frees counted;
thread_local rusage usage_at_start{};

rusage thread_usage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

void count_free(std::size_t bytes) {
    ++counted.all;
    if (bytes >= free_test::kLargeBytes) ++counted.large;
}

// The next definition of a function this program interposes: the C
// library's, or a sanitizer's interceptor in front of it. Looking it up may
// allocate, and so map memory, on this thread: a call made meanwhile goes to
// the system directly.
template <class Function>
Function* next_definition(const char* name, std::atomic<Function*>& cached, bool& looking) {
    Function* found = cached.load(std::memory_order_acquire);
    if (found == nullptr && !looking) {
        looking = true;
        found = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
        looking = false;
        cached.store(found, std::memory_order_release);
    }
    return found;
}

}  // namespace

namespace free_test {

Frees& Frees::operator+=(const Frees& more) {
    all += more.all;
    large += more.large;
    mapped += more.mapped;
    unmapped += more.unmapped;
    advised += more.advised;
    waits += more.waits;
    faults += more.faults;
    return *this;
}

const char* counted_allocator() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer";
#elif defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer";
#elif defined(ZEN_TEST_MIMALLOC)
    return "mimalloc";
#else
    return "glibc";
#endif
}

void start_counting() {
    counted = {};
    usage_at_start = thread_usage();
    counting = true;
}

Frees stop_counting() {
    counting = false;
    const rusage now = thread_usage();
    counted.waits = now.ru_nvcsw - usage_at_start.ru_nvcsw;
    counted.faults =
        (now.ru_minflt + now.ru_majflt) - (usage_at_start.ru_minflt + usage_at_start.ru_majflt);
    return counted;
}

}  // namespace free_test

#ifdef ZEN_COUNT_THROUGH_SANITIZER
namespace {

void on_allocation(const volatile void*, std::size_t) {}

void on_free(const volatile void* block) {
    if (counting && block != nullptr) {
        count_free(__sanitizer_get_allocated_size(block));
    }
}

// Installed before main, so that every free of the tests is seen.
[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);

}  // namespace
#else
extern "C" void free(void* block) noexcept {
#ifdef ZEN_TEST_MIMALLOC
    if (block != nullptr && counting) count_free(mi_usable_size(block));
    mi_free(block);
#else
    if (block != nullptr && counting) count_free(malloc_usable_size(block));
    __libc_free(block);
#endif
}
#endif

// Under a sanitizer its runtime maps memory for itself from its first
// moments, before this program's functions can run: the system calls are
// left to it and not counted there.
#ifndef ZEN_COUNT_THROUGH_SANITIZER
extern "C" void* mmap(void* start, size_t bytes, int protection, int flags, int file,
                      off_t offset) noexcept {
    if (counting) ++counted.mapped;
    using Mmap = void*(void*, size_t, int, int, int, off_t);
    static std::atomic<Mmap*> next{nullptr};
    static thread_local bool looking = false;
    if (Mmap* real = next_definition("mmap", next, looking)) {
        return real(start, bytes, protection, flags, file, offset);
    }
    return reinterpret_cast<void*>(
        syscall(SYS_mmap, start, bytes, protection, flags, file, offset));
}

extern "C" int munmap(void* start, size_t bytes) noexcept {
    if (counting) ++counted.unmapped;
    using Munmap = int(void*, size_t);
    static std::atomic<Munmap*> next{nullptr};
    static thread_local bool looking = false;
    if (Munmap* real = next_definition("munmap", next, looking)) return real(start, bytes);
    return static_cast<int>(syscall(SYS_munmap, start, bytes));
}

extern "C" int madvise(void* start, size_t bytes, int advice) noexcept {
    if (counting) ++counted.advised;
    return static_cast<int>(syscall(SYS_madvise, start, bytes, advice));
}

extern "C" int mprotect(void* start, size_t bytes, int protection) noexcept {
    if (counting) ++counted.advised;
    return static_cast<int>(syscall(SYS_mprotect, start, bytes, protection));
}
#endif
