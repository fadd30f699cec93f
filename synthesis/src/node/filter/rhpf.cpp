#include "synthesis/node/filter/rhpf.hpp"

#include <variant>

#include "node/filter/resonant.hpp"

namespace synthesis {

void rhpf::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    const NodeInput* signal = nullptr;
    float block_cutoff = cutoff;
    if (inputs.size() == 1) {
        signal = &inputs.first();
    } else if (inputs.size() == 2) {
        signal = input_at(inputs, input_list, 0);
        const NodeInput* sidechain = input_at(inputs, input_list, 1);
        if (sidechain == nullptr || sidechain->blocks.empty()) return;
        block_cutoff = sidechain->blocks[0][0];
    }
    if (signal == nullptr || signal->blocks.empty()) return;
    ResonantHistory history{x1, x2, y1, y2};
    history.run(coefficients.get(block_cutoff, q, sample_rate), signal->blocks[0], outputs[0]);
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
