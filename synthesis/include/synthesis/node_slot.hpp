#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "synthesis/sample_block.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// The payload of one graph node: its output buffers (one block per channel,
// zero when made, the count fixed for the node's life) and the node object.
struct NodeSlot {
    std::vector<SampleBlock> outputs;
    std::unique_ptr<SynthNode> node;
    // Set by the graph processor when the node made a sample that is not a
    // finite number (see NonFiniteGuard): the node no longer runs and its
    // outputs stay zero until its owner puts a fresh node in and clears it.
    bool silenced = false;

    // A slot with `channels` zeroed blocks.
    static NodeSlot create(std::unique_ptr<SynthNode> node, std::size_t channels) {
        return NodeSlot{std::vector<SampleBlock>(channels, SampleBlock{}), std::move(node), false};
    }

    // A slot with two zeroed blocks.
    static NodeSlot create_stereo(std::unique_ptr<SynthNode> node) {
        return create(std::move(node), 2);
    }

    // A slot with one zeroed block.
    static NodeSlot create_mono(std::unique_ptr<SynthNode> node) {
        return create(std::move(node), 1);
    }
};

}  // namespace synthesis
