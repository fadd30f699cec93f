// The graph processor's check for samples that are not finite numbers (see
// NonFiniteGuard): kept apart from the walk so that the walk stays a walk.
#pragma once

#include <cstdint>
#include <span>

#include "synthesis/context.hpp"

namespace synthesis {

// After a node's block: zeroes and silences a node whose outputs hold a sample
// that is not finite, or, for the start node, zeroes just those samples.
void guard_outputs(NonFiniteGuard& guard, std::uint32_t index, NodeSlot& slot, bool is_start);

// Runs one node's block as the processor does: a silenced node does not run
// (its outputs stay zero); with the guard on, the outputs are checked after.
inline void render_node(SynthContext& context, std::uint32_t index, NodeSlot& slot, bool is_start) {
    if (slot.silenced) return;
    slot.node->process_block(context.node_inputs, slot.outputs);
    if (context.non_finite.enabled) guard_outputs(context.non_finite, index, slot, is_start);
}

}  // namespace synthesis
