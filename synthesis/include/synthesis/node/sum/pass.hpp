#pragma once

#include <span>
#include <utility>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Pass-through: copies its input (the first entry when there are several) to
// its outputs; a one-channel input into two channels goes to both. No input:
// the outputs keep what they hold, which is how compound nodes feed it.
class pass final : public SynthNode {
public:
    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override { ignore_message(std::move(message)); }
};

}  // namespace synthesis
