#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "node/widest_loop.hpp"
#include "synthesis/input_list.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/node_message.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// The block rendering shared by add and mul: `op` combines two floats. Only
// output channels 0 and 1 are written. The loops have no branches in them, so
// the compiler turns them into vector code. Where the inputs' channel 0 stands
// for every channel (NodeInput::uniform), the second channel is a copy of the
// first: the same samples without computing them twice.
template <class Op>
[[gnu::always_inline]] inline void binary_op_loops(const NodeInputs& inputs,
                                                   const InputList& input_list, float operand,
                                                   std::span<SampleBlock> outputs, Op op) {
    const bool stereo = outputs.size() >= 2;
    if (inputs.size() == 1) {
        const NodeInput& signal = inputs.first();
        if (signal.blocks.empty()) return;
        const SampleBlock& in0 = signal.blocks[0];
        const SampleBlock& in1 = signal.blocks.size() >= 2 ? signal.blocks[1] : in0;
        for (std::size_t i = 0; i < kBlockFrames; ++i) outputs[0][i] = op(in0[i], operand);
        if (!stereo) return;
        if (signal.uniform()) {
            outputs[1] = outputs[0];
        } else {
            for (std::size_t i = 0; i < kBlockFrames; ++i) outputs[1][i] = op(in1[i], operand);
        }
        return;
    }
    if (inputs.size() == 2) {
        const NodeInput* a = input_at(inputs, input_list, 0);
        const NodeInput* b = input_at(inputs, input_list, 1);
        if (a == nullptr || b == nullptr || a->blocks.empty() || b->blocks.empty()) return;
        const SampleBlock& a0 = a->blocks[0];
        const SampleBlock& b0 = b->blocks[0];
        for (std::size_t i = 0; i < kBlockFrames; ++i) outputs[0][i] = op(a0[i], b0[i]);
        if (!stereo) return;
        if (a->uniform() && b->uniform()) {
            outputs[1] = outputs[0];
        } else {
            // A mono input contributes its channel 0 to the second channel.
            const SampleBlock& a1 = a->blocks.size() >= 2 ? a->blocks[1] : a0;
            const SampleBlock& b1 = b->blocks.size() >= 2 ? b->blocks[1] : b0;
            for (std::size_t i = 0; i < kBlockFrames; ++i) outputs[1][i] = op(a1[i], b1[i]);
        }
    }
}

// The loops built for the widest vector target the processor has.
template <class Op>
void binary_op_block(const NodeInputs& inputs, const InputList& input_list, float operand,
                     std::span<SampleBlock> outputs, Op op) {
    if (outputs.empty()) return;
    run_widest([&]()
                   ZEN_INLINE_LOOP { binary_op_loops(inputs, input_list, operand, outputs, op); });
}

// Position 0 sets the operand; the input-list messages change the list.
inline void binary_op_message(InputList& input_list, float& operand, const NodeMessage& message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) operand = number->value;
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
