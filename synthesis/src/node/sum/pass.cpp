/*
 * Copies the first input's channels to the outputs, as many as both sides have, leaving any extra
 * outputs untouched; a mono input feeding exactly two outputs is copied into both.
 */
#include "synthesis/node/sum/pass.hpp"

#include <algorithm>

namespace synthesis {

void pass::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.empty()) return;
    const NodeInput& input = inputs.first();
    if (input.blocks.empty()) return;
    if (outputs.size() == 2 && input.blocks.size() == 1) {
        outputs[0] = input.blocks[0];
        outputs[1] = input.blocks[0];
        return;
    }
    const std::size_t channels = std::min(input.blocks.size(), outputs.size());
    for (std::size_t c = 0; c < channels; ++c) outputs[c] = input.blocks[c];
}

}  // namespace synthesis
