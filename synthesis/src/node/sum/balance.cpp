/*
 * Routes input-list position 0 to output 0 and position 1 to output 1, first blocks only; unless
 * there are exactly two inputs, at least two outputs and both blocks, the outputs are left
 * untouched.
 */
#include "synthesis/node/sum/balance.hpp"

namespace synthesis {

void balance::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.size() != 2 || outputs.size() < 2) return;
    const NodeInput* left = input_at(inputs, input_list, 0);
    const NodeInput* right = input_at(inputs, input_list, 1);
    if (left == nullptr || right == nullptr || left->blocks.empty() || right->blocks.empty()) {
        return;
    }
    outputs[0] = left->blocks[0];
    outputs[1] = right->blocks[0];
}

void balance::receive_message(NodeMessage message) { apply_input_message(input_list, message); }

}  // namespace synthesis
