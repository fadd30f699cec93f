#include "synthesis/node/sum/sum.hpp"

#include <algorithm>

#include "node/sum/block_ops.hpp"
#include "node/widest_loop.hpp"

namespace synthesis {
namespace {

// A block of the mix in three steps, which process_block takes one after the
// other and a chain of groups takes a stretch of sources at a time (see
// MixKernel): channel 0 is every input's channel 0 added in the entries'
// order; the other channels are known only once every input is, since the
// channel marks decide between copying channel 0 and adding each channel.

void begin_mix(std::span<SampleBlock> outputs) {
    if (!outputs.empty()) outputs[0].fill(0.0f);
}

void add_to_mix(std::span<const NodeInput> inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    run_widest([&]() ZEN_INLINE_LOOP {
        BlockAccumulator total(outputs[0]);
        for (const NodeInput& input : inputs) {
            if (!input.blocks.empty()) total.add(input.blocks[0]);
        }
    });
}

void finish_mix(std::span<const NodeInput> inputs, std::span<SampleBlock> outputs) {
    if (outputs.size() < 2) return;
    // When every input has one channel or all alike, every output channel is
    // the same sum of channel 0s: it is copied.
    const bool uniform = std::all_of(inputs.begin(), inputs.end(),
                                     [](const NodeInput& input) { return input.uniform(); });
    for (std::size_t c = 1; c < outputs.size(); ++c) {
        if (uniform) {
            outputs[c] = outputs[0];
            continue;
        }
        outputs[c].fill(0.0f);
        run_widest([&]() ZEN_INLINE_LOOP {
            BlockAccumulator total(outputs[c]);
            for (const NodeInput& input : inputs) {
                if (input.blocks.empty()) continue;
                total.add(c < input.blocks.size() ? input.blocks[c] : input.blocks[0]);
            }
        });
    }
}

const MixKernel kMixInStretches{begin_mix, add_to_mix, finish_mix};

}  // namespace

void sum::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    const std::span<const NodeInput> entries(inputs.begin(), inputs.size());
    begin_mix(outputs);
    add_to_mix(entries, outputs);
    finish_mix(entries, outputs);
}

const MixKernel* sum::mix_kernel(NodeShape shape) const {
    static_cast<void>(shape);
    return &kMixInStretches;
}

}  // namespace synthesis
