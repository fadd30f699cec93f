// The program's operator new and delete, on mimalloc, which the program runs
// on. mimalloc's own operator new calls abort() when memory runs out, where
// the standard's calls the new handler and then throws std::bad_alloc: its
// library is C, which cannot throw, and never sees the handler. Under an
// address-space limit a thread that cannot get memory must be able to say so
// instead of ending the process: start-up then stops with one line, the
// audio thread fails its stream, a real-time request counts as refused.
// These are the standard's forms; the nothrow ones return null.
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

template <class Allocate>
void* allocate_or_throw(Allocate allocate) {
    for (;;) {
        if (void* p = allocate()) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate(std::size_t size) {
    return allocate_or_throw([size] { return mi_malloc(size); });
}

void* allocate(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(
        [=] { return mi_malloc_aligned(size, static_cast<std::size_t>(alignment)); });
}

template <class... Args>
void* allocate_or_null(Args... args) noexcept {
    try {
        return allocate(args...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return allocate_or_null(size, alignment);
}

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
