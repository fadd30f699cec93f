// The graph processor's check for samples that are not finite numbers (see
// NonFiniteGuard): kept apart from the walk so that the walk stays a walk.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "synthesis/context.hpp"

namespace synthesis {

// After a node's block: zeroes and silences a node whose outputs hold a sample
// that is not finite (returning true), or, for the start node, zeroes just
// those samples.
bool guard_outputs(NodeSlot& slot, bool is_start);

// What follows a node's block: with `guard`, guard_outputs; with a `mark`, the
// node's channel mark (channels_alike of its outputs as the guard leaves
// them). Both in one pass over the outputs where the block holds only finite
// samples, the common case. Returns whether the node was silenced.
bool check_outputs(NodeSlot& slot, bool guard, bool is_start, std::uint8_t* mark);

// Counts the nodes one block silences into the guard and names the first of
// them in the walk's order, whatever order the block ran them in: the report
// is the same as when every node ran in the walk's order.
class SilencedInWalkOrder {
public:
    explicit SilencedInWalkOrder(NonFiniteGuard& guard)
        : guard_(guard), earlier_(guard.silenced_count) {}

    void note(std::uint32_t node, std::uint32_t walk_position) {
        // A node silenced in an earlier block, not yet reported, stays first.
        if (earlier_ == 0 && walk_position < first_position_) {
            guard_.first_silenced = node;
            first_position_ = walk_position;
        }
        ++guard_.silenced_count;
    }

private:
    NonFiniteGuard& guard_;
    std::uint32_t earlier_;
    std::uint32_t first_position_ = std::numeric_limits<std::uint32_t>::max();
};

}  // namespace synthesis
