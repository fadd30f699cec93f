#include "host_conditions.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "ring/memory_advice.hpp"
#include "ring/resident_memory.hpp"

namespace host_test {
namespace {

// The slot that call_stand_in reads, so the Call's captured state lives here rather than in what
// ring holds.
AdviceStandIn::Call& current_call() {
    static AdviceStandIn::Call call;
    return call;
}

int call_stand_in(void* start, std::size_t bytes, int advice) {
    return current_call()(start, bytes, advice);
}

}  // namespace

AdviceStandIn::AdviceStandIn(Call call) {
    current_call() = std::move(call);
    ring::stand_in_for_advice(call_stand_in);
}

// Unregister before emptying the slot, so ring never reaches call_stand_in while the slot holds an
// empty std::function, whose call would throw bad_function_call.
AdviceStandIn::~AdviceStandIn() {
    ring::stand_in_for_advice(nullptr);
    current_call() = nullptr;
}

AdviceStandIn::Call refusing(int advice, int error) {
    // Only the named advice fails, with errno set as madvise itself would; refusing(MADV_HUGEPAGE,
    // EINVAL) still lets MADV_DONTNEED reach the system.
    return [advice, error](void* start, std::size_t bytes, int asked) {
        if (asked != advice) return system_advice(start, bytes, asked);
        errno = error;
        return -1;
    };
}

int system_advice(void* start, std::size_t bytes, int advice) {
    return madvise(start, bytes, advice);
}

int in_child(const std::function<int()>& body) {
    // Flush before fork so text still buffered in the parent is not written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int status = body();
        // _exit skips atexit handlers and stdio's own flush, so the child flushes here or loses
        // its output.
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    // Retry a wait cut short by a signal; any other error gives -1.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal gives -1; only the low 8 bits of body's result survive, so
    // returning 256 reads as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t resident_pages(const void* start, std::size_t bytes) {
    const std::size_t page = ring::page_bytes();
    // One entry per page, rounded up: 5000 bytes with 4096-byte pages need 2.
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(start), bytes, pages.data()) != 0) return 0;
    // Only the lowest bit of each entry marks a resident page.
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

bool lock_all_memory(int flags) { return syscall(SYS_mlockall, flags) == 0; }

long thread_faults() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
    return usage.ru_minflt + usage.ru_majflt;
}

Mapping mapping_of(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    Mapping found;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream fields(line);
        // A mapping's first line: "start-end perms ...", in hexadecimal.
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            // Every header line resets inside, so a later mapping's VmFlags is never taken for
            // this one.
            inside = start <= at && at < end;
            if (inside) {
                found.start = reinterpret_cast<const char*>(start);
                found.bytes = end - start;
            }
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            // Keeps the space after the colon; has_flag splits on whitespace, so it does no harm.
            found.flags = line.substr(8);
            return found;
        }
    }
    // No mapping holds the address, or its block had no VmFlags line.
    return {};
}

// Whole words only: "h" does not match "nh".
bool has_flag(const std::string& flags, const char* flag) {
    std::istringstream words(flags);
    std::string word;
    while (words >> word) {
        if (word == flag) return true;
    }
    return false;
}

}  // namespace host_test
