#include "synthesis/node/sum/channel_sum.hpp"

#include "node/sum/block_ops.hpp"

namespace synthesis {

void channel_sum::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    for (SampleBlock& out : outputs) out.fill(0.0f);
    for (std::size_t c = 0; c < outputs.size(); ++c) {
        for (const NodeInput& input : inputs) {
            if (c < input.blocks.size()) add_into(outputs[c], input.blocks[c]);
        }
    }
}

}  // namespace synthesis
