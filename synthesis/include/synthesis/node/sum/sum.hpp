#pragma once

#include <span>
#include <utility>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Mixer and the destination of every context: each output channel is the sum
// of that channel of every input; a one-channel input is added into every
// output channel. No inputs: silence. Keeps no input list.
class sum final : public SynthNode {
public:
    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override { ignore_message(std::move(message)); }
    const MixKernel* mix_kernel(NodeShape shape) const override;
};

}  // namespace synthesis
