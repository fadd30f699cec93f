#pragma once

#include <span>

#include "synthesis/input_list.hpp"
#include "synthesis/lane_kernel.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/node_message.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// The one interface of every node class. Node classes keep their lower-case
// names (sin_osc, mul, envperc), live in namespace synthesis, derive from
// SynthNode directly, and keep their fields public, in their documented order.
//
// process_block(inputs, outputs), called by the graph processor once per block:
//   - `inputs` holds the node's sources for this block (see NodeInputs). Test
//     the input count first; for a count the node does not accept, return at
//     once: outputs and state stay as they were.
//   - `outputs` are the node's own output buffers, one SampleBlock per channel
//     (the count fixed when the slot was made, 1 or 2). On entry they hold what
//     the node wrote in the previous block (zeros before its first block).
//     Overwrite what the node produces; leave the rest unchanged.
//   - Runs on the audio thread: no allocation, no lock, no wait, no output.
//     Reserve scratch space in the constructor or in receive_message.
//   - Never stop the program for anything a score can cause. A missing input
//     (input_at() giving null), a NaN parameter or an odd channel count gets a
//     sound behaviour, usually "leave the outputs as they are".
//
// receive_message(message), called between blocks by the engine, by
// SynthContext::chain_nodes and by compound nodes:
//   - takes the message by value; keep what you need (move out of it), the rest
//     is dropped. A message or position the node does not use changes nothing.
//   - Nodes with an input list handle the three input-list messages with
//     apply_input_message(input_list, message).
//   - May allocate (new patterns, rings, lists); must not block.
//
// lane_kernel(shape), called when the graph processor prepares its plan: the
// kernel that renders this node side by side with others of its kind, for a
// node of this shape (see lane_kernel.hpp), or null (the default) when the
// node runs alone. It depends on the kind and the shape only, never on the
// node's state: the plan keeps it while the graph's shape stays.
//
// mix_kernel(shape), likewise: for a node that adds up its sources, the steps
// that take them a stretch at a time (see MixKernel), or null (the default).
class SynthNode {
public:
    virtual ~SynthNode() = default;

    virtual void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) = 0;
    virtual void receive_message(NodeMessage message) = 0;
    virtual const LaneKernel* lane_kernel(NodeShape shape) const {
        static_cast<void>(shape);
        return nullptr;
    }
    virtual const MixKernel* mix_kernel(NodeShape shape) const {
        static_cast<void>(shape);
        return nullptr;
    }
};

// The receive_message of nodes that take no messages (sum, pass, channel_sum):
// drops the message.
inline void ignore_message(NodeMessage message) { static_cast<void>(message); }

}  // namespace synthesis
