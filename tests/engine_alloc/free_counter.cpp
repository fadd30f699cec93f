#include "free_counter.hpp"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" void __libc_free(void* block) noexcept;

namespace {

thread_local bool counting = false;
thread_local free_test::Frees counted;

}  // namespace

namespace free_test {

void start_counting() {
    counted = {};
    counting = true;
}

Frees stop_counting() {
    counting = false;
    return counted;
}

}  // namespace free_test

extern "C" void free(void* block) noexcept {
    if (block != nullptr && counting) {
        ++counted.all;
        if (malloc_usable_size(block) >= free_test::kLargeBytes) ++counted.large;
    }
    __libc_free(block);
}

extern "C" int munmap(void* start, size_t bytes) noexcept {
    if (counting) ++counted.unmapped;
    return static_cast<int>(syscall(SYS_munmap, start, bytes));
}
