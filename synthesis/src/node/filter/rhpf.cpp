/*
 * Filters a block through a resonant section at one set of coefficients per block, taken from the
 * cutoff parameter or the sidechain's first sample, and keeps the section's history in the node
 * between blocks.
 */
#include "synthesis/node/filter/rhpf.hpp"

#include <variant>

#include "node/filter/resonant.hpp"

namespace synthesis {

void rhpf::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    // This starts as the parameter; with two inputs, resonant_block_input replaces it with the
    // sidechain's frame 0.
    float block_cutoff = cutoff;
    const SampleBlock* signal = resonant_block_input(inputs, input_list, block_cutoff);
    // Without a usable input, the output and the history are left as they were.
    if (signal == nullptr) return;
    ResonantHistory history{x1, x2, y1, y2};
    history.run(coefficients.get(block_cutoff, q, sample_rate), *signal, outputs[0]);
    history.store(x1, x2, y1, y2);
}

void rhpf::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) cutoff = number->value;
        if (number->position == 1) q = number->value;
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
