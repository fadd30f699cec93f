#include "fork_proof_thread.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "realtime_priority.hpp"

namespace audio::detail {

namespace {

std::size_t rounded_to(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

[[noreturn]] void fail(int code, const char* what) {
    throw std::system_error(code, std::generic_category(), what);
}

}  // namespace

ForkProofThread::ForkProofThread(std::size_t stack_bytes, std::size_t arena_bytes, Body body)
    : body_(std::move(body)) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t stack =
        rounded_to(std::max(stack_bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN)), page);
    const std::size_t arena = rounded_to(arena_bytes, page);
    // Low to high: a page that a stack overrun hits, the stack (glibc keeps
    // the thread's descriptor and static TLS at its top), the arena.
    mapping_bytes_ = page + stack + arena;
    // Shared, not private: fork() write-protects private pages only. The
    // child gets the same pages, which it never touches (docs/realtime-
    // scheduling.md says what glibc's fork does with a stack like this).
    void* at =
        mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) fail(errno, "cannot map a thread's memory");
    mapping_ = static_cast<std::byte*>(at);
    stack_ = {mapping_ + page, stack};
    arena_ = {mapping_ + page + stack, arena};
    if (mprotect(mapping_, page, PROT_NONE) != 0) {
        const int code = errno;
        munmap(mapping_, mapping_bytes_);
        fail(code, "cannot guard a thread's stack");
    }
    // Locked as it is faulted in, where the process may lock memory
    // (RLIMIT_MEMLOCK), so that no page is written out under memory
    // pressure and faulted in again; then every page written now, so that
    // the thread faults none in.
    mlock2(stack_.data(), stack + arena, MLOCK_ONFAULT);
    std::memset(stack_.data(), 0, stack + arena);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack_.data(), stack_.size());
    sigset_t every_signal;
    sigfillset(&every_signal);
    pthread_attr_setsigmask_np(&attributes, &every_signal);
    const int started = pthread_create(&thread_, &attributes, &ForkProofThread::start, this);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        munmap(mapping_, mapping_bytes_);
        fail(started, "cannot start a thread");
    }
}

ForkProofThread::~ForkProofThread() {
    pthread_join(thread_, nullptr);
    munmap(mapping_, mapping_bytes_);
}

void* ForkProofThread::start(void* self) {
    auto* thread = static_cast<ForkProofThread*>(self);
    leave_realtime_scheduling();
    thread->body_(thread->arena_);
    return nullptr;
}

}  // namespace audio::detail
