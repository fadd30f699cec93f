/*
 * The saw oscillator alone: held_oscillator_block renders saw_shape's 2 p - 1 into channel 0, and
 * position 0 messages set the frequency.
 */
#include "synthesis/node/oscillator/saw_osc.hpp"

#include "node/oscillator/held_oscillator.hpp"

namespace synthesis {

void saw_osc::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    held_oscillator_block<saw_shape>(*this, inputs, outputs);
}

void saw_osc::receive_message(NodeMessage message) { oscillator_message(*this, message); }

}  // namespace synthesis
