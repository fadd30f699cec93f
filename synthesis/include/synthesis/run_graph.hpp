#pragma once

#include <cstdint>

#include "synthesis/context.hpp"

namespace synthesis {

// Renders one block: runs, once each, every node from which `start` can be
// reached along edges, a node's sources (in the order their edges were added)
// before the node, and hands each node its sources' output blocks. A source
// that closes a cycle is read as it stood after the previous block. Nodes that
// cannot reach `start` do not run. Allocates nothing once the processor's
// stack, bitsets and input map have grown to the graph. A `start` that names
// no node renders nothing. The caller then reads start's outputs.
void run_graph(SynthContext& context, std::uint32_t start);

}  // namespace synthesis
