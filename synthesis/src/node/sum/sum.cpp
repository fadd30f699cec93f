#include "synthesis/node/sum/sum.hpp"

#include <algorithm>

#include "node/sum/block_ops.hpp"

namespace synthesis {

void sum::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    // When every input has one channel or all alike, every output channel is
    // the same sum of channel 0s: it is added once and copied.
    const bool uniform = std::all_of(inputs.begin(), inputs.end(),
                                     [](const NodeInput& input) { return input.uniform(); });
    const std::size_t summed = uniform ? 1 : outputs.size();
    for (std::size_t c = 0; c < summed; ++c) {
        outputs[c].fill(0.0f);
        BlockAccumulator total(outputs[c]);
        for (const NodeInput& input : inputs) {
            if (input.blocks.empty()) continue;
            total.add(c < input.blocks.size() ? input.blocks[c] : input.blocks[0]);
        }
    }
    for (std::size_t c = summed; c < outputs.size(); ++c) outputs[c] = outputs[0];
}

}  // namespace synthesis
