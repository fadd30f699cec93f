/*
 * Square oscillator node: the shared held-oscillator block loop renders the square shape, and
 * messages go to the shared oscillator handler.
 */
#include "synthesis/node/oscillator/squ_osc.hpp"

#include "node/oscillator/held_oscillator.hpp"

namespace synthesis {

void squ_osc::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    held_oscillator_block<square_shape>(*this, inputs, outputs);
}

void squ_osc::receive_message(NodeMessage message) { oscillator_message(*this, message); }

}  // namespace synthesis
