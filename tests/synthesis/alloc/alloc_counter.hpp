#pragma once

#include <cstddef>
#include <utility>

// Counting heap allocations in this test program. alloc_counter.cpp replaces
// the global operator new and delete (every form) for the whole program; each
// allocation is counted on the thread that makes it.
//
//     synthesis::SynthContext context = ...;       // build, then warm up
//     run_graph(context, context.destination);
//     EXPECT_EQ(alloc_test::allocations_during([&] {
//         for (int i = 0; i < 1000; ++i) run_graph(context, context.destination);
//     }), 0u);
//
// Keep gtest assertions outside the measured function: a failing assertion
// allocates.
namespace alloc_test {

// Allocations made so far by the calling thread.
std::size_t allocation_count();

// Allocations the calling thread makes while `body` runs.
template <class Body>
std::size_t allocations_during(Body&& body) {
    const std::size_t before = allocation_count();
    std::forward<Body>(body)();
    return allocation_count() - before;
}

}  // namespace alloc_test
