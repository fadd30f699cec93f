/*
 * add through the code it shares with mul: std::plus combines each sample with the operand or a
 * second input's sample.
 */
#include "synthesis/node/operator/add.hpp"

#include <functional>

#include "node/operator/binary_op.hpp"

namespace synthesis {

void add::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    binary_op_block(inputs, input_list, operand, outputs, std::plus<float>());
}

void add::receive_message(NodeMessage message) { binary_op_message(input_list, operand, message); }

}  // namespace synthesis
