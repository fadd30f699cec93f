#include "synthesis/node/sum/sum.hpp"

#include "node/sum/block_ops.hpp"

namespace synthesis {

void sum::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    for (SampleBlock& out : outputs) out.fill(0.0f);
    for (std::size_t c = 0; c < outputs.size(); ++c) {
        for (const NodeInput& input : inputs) {
            if (input.blocks.empty()) continue;
            add_into(outputs[c], c < input.blocks.size() ? input.blocks[c] : input.blocks[0]);
        }
    }
}

}  // namespace synthesis
