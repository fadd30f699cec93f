#pragma once

#include <cstddef>
#include <utility>

// Counting what the calling thread gives back to the system in this test
// program. free_counter.cpp interposes the C library's free and munmap for the
// whole program (operator delete ends in free); while a count runs, each call
// on the counting thread is counted, frees of blocks of kLargeBytes or more
// separately. Other threads (the engine's reclaimer) are never counted.
namespace free_test {

inline constexpr std::size_t kLargeBytes = std::size_t{16} << 10;

struct Frees {
    std::size_t all = 0;       // blocks freed
    std::size_t large = 0;     // of them, blocks of kLargeBytes or more
    std::size_t unmapped = 0;  // munmap calls

    bool operator==(const Frees&) const = default;
};

void start_counting();
Frees stop_counting();

// What the calling thread frees while `body` runs.
template <class Body>
Frees frees_during(Body&& body) {
    start_counting();
    std::forward<Body>(body)();
    return stop_counting();
}

}  // namespace free_test
