#pragma once

#include <cstdint>

namespace synthesis {

// What the graph processor does with a node whose block holds a sample that is
// not a finite number (a NaN or an infinity, from an unstable filter, an
// overflowing gain, a division by zero in an expression).
//
// With `enabled`, after each node's block the processor scans its outputs. A
// node with such a sample is silenced: its outputs are zeroed in that block,
// so nothing downstream ever reads the value, and it does not run again (its
// outputs stay zero) until its owner puts a fresh node into the slot. The
// start node, whose outputs the caller plays, is never silenced: a sample of
// it that is not finite (finite inputs summed past the float range) becomes 0
// in that block only.
//
// Only the engine's own graph enables it. A compound node's inner graph does
// not: the compound node counts as one node of the engine's graph, silenced as
// a whole when its output goes bad.
struct NonFiniteGuard {
    bool enabled = false;
    // Nodes silenced since the owner last took the report, and the first of
    // them in processing order. The processor only adds; the owner resets.
    std::uint32_t silenced_count = 0;
    std::uint32_t first_silenced = 0;
};

}  // namespace synthesis
