#pragma once

#include <span>
#include <utility>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// As sum, except that an input without channel c adds nothing to output
// channel c.
class channel_sum final : public SynthNode {
public:
    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override { ignore_message(std::move(message)); }
};

}  // namespace synthesis
