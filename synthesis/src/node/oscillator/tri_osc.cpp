/*
 * Triangle oscillator node: the shared held-oscillator block loop renders the triangle shape, and
 * messages go to the shared oscillator handler.
 */
#include "synthesis/node/oscillator/tri_osc.hpp"

#include "node/oscillator/held_oscillator.hpp"

namespace synthesis {

void tri_osc::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    held_oscillator_block<triangle_shape>(*this, inputs, outputs);
}

void tri_osc::receive_message(NodeMessage message) { oscillator_message(*this, message); }

}  // namespace synthesis
