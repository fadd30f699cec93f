#pragma once

#include <cstdint>

#include "synthesis/context.hpp"

namespace synthesis {

// Renders one block: runs, once each, every node from which `start` can be
// reached along edges, a node's sources (in the order their edges were added)
// before the node, and hands each node its sources' output blocks. A source
// that closes a cycle is read as it stood after the previous block. Nodes that
// cannot reach `start` do not run. A `start` that names no node renders
// nothing. The caller then reads start's outputs.
//
// The order and the inputs come from the context's plan, prepared again only
// when the graph or the start has changed since the last block (see
// SynthContext); a block that reuses the plan allocates nothing.
//
// A silenced slot does not run; with the context's NonFiniteGuard on, a node
// whose block holds a sample that is not finite is silenced in that block
// (its outputs zeroed before any reader sees them), except `start`, whose bad
// samples become 0.
void run_graph(SynthContext& context, std::uint32_t start);

// Prepares the context's plan for `start` from the graph as it is now, without
// running anything: the depth-first post-order walk from `start`, and for each
// node its distinct sources. run_graph calls it when the plan does not fit; a
// caller may call it ahead to take that work out of the next block. Allocates
// only where the plan's storage must grow. `start` must name a node.
void prepare_render_plan(SynthContext& context, std::uint32_t start);

}  // namespace synthesis
