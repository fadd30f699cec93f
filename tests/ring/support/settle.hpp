#pragma once

#include "ring/ring_pool.hpp"

namespace host_test {

// The pool helper's work until there is none left, at time `now`; how many
// steps it took.
inline int settle(ring::RingPool& rings,
                  ring::RingPool::Clock::time_point now = ring::RingPool::Clock::now()) {
    int steps = 0;
    while (rings.tend(now)) ++steps;
    return steps;
}

}  // namespace host_test
