/*
 * Outputs the parameter-0 number as an impulse on channel 0: each block's first frame carries
 * `value` and every later frame is zero, while other messages update the input list.
 */
#include "synthesis/node/signal/speed.hpp"

#include <variant>

namespace synthesis {

void speed::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    outputs[0].fill(0.0f);
    outputs[0][0] = value;
}

void speed::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) value = number->value;
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
