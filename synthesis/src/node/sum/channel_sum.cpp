/*
 * Sums inputs channel by channel, built for the widest vector target: output c is zeroed, then
 * each input's block c is added in input order, and inputs with fewer channels are skipped.
 */
#include "synthesis/node/sum/channel_sum.hpp"

#include "node/sum/block_ops.hpp"
#include "node/widest_loop.hpp"

namespace synthesis {

void channel_sum::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    run_widest([&]() ZEN_INLINE_LOOP {
        for (std::size_t c = 0; c < outputs.size(); ++c) {
            outputs[c].fill(0.0f);
            BlockAccumulator total(outputs[c]);
            for (const NodeInput& input : inputs) {
                if (c < input.blocks.size()) total.add(input.blocks[c]);
            }
        }
    });
}

}  // namespace synthesis
