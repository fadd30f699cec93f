// What tests of memory in hosts unlike the test machine need: a stand-in for
// the system's memory advice that refuses it, a child process to lock memory
// in (a locked test must not lock the others), and what the system says of
// a mapping and of the faults the calling thread took.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace host_test {

// While it lives, ring::advise() goes to `call` (which may pass advice on to
// madvise itself) instead of madvise.
class AdviceStandIn {
public:
    using Call = std::function<int(void* start, std::size_t bytes, int advice)>;
    explicit AdviceStandIn(Call call);
    ~AdviceStandIn();
    AdviceStandIn(const AdviceStandIn&) = delete;
    AdviceStandIn& operator=(const AdviceStandIn&) = delete;
};

// A stand-in that refuses `advice` with `error` and passes the rest on.
AdviceStandIn::Call refusing(int advice, int error);

// The real madvise, for a stand-in to pass advice on to.
int system_advice(void* start, std::size_t bytes, int advice);

// Runs `body` in a child process and returns its exit status (what `body`
// returned, or -1 when it did not end normally). The child ends with
// _exit: nothing of the parent's tear-down runs twice.
int in_child(const std::function<int()>& body);

// mlockall(flags), made as the system call itself: the sanitizers' runtimes
// put a call that does nothing in the C library's place. Whether it locked.
bool lock_all_memory(int flags);

// Exit status of a child that could not set up what it tests (not a failure).
inline constexpr int kCannotTest = 77;

// Whether the program runs under AddressSanitizer or ThreadSanitizer, whose
// runtimes fault pages of their own (g++ names them; clang answers
// __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// How many of the pages of [start, start + bytes) are resident.
std::size_t resident_pages(const void* start, std::size_t bytes);

// The calling thread's page faults so far.
long thread_faults();

// The "VmFlags" line of /proc/self/smaps for the mapping holding `address`
// (empty when none does), and where that mapping lies. The kernel joins
// neighbouring mappings with the same flags into one.
struct Mapping {
    std::string flags;
    const char* start = nullptr;
    std::size_t bytes = 0;
};
Mapping mapping_of(const void* address);

// Whether flags (as in Mapping) hold the two-letter `flag` ("nh": no huge pages).
bool has_flag(const std::string& flags, const char* flag);

}  // namespace host_test
