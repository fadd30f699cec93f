#pragma once

// A small stand-in for the graph processor: sources whose blocks the test
// writes, a node's NodeInputs built from them, and the node's own outputs.
// Long renders collect each output channel into one vector.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "synthesis/node_inputs.hpp"
#include "synthesis/node_message.hpp"
#include "synthesis/sample_block.hpp"
#include "synthesis/synth_node.hpp"

namespace nodes1_test {

using synthesis::kBlockFrames;
using synthesis::NodeMessage;
using synthesis::SampleBlock;

// A signal as a function of the frame number since the render began.
using Signal = std::function<float(std::uint64_t frame)>;

inline Signal constant(float value) {
    return [value](std::uint64_t) { return value; };
}
inline Signal impulse(float height = 1.0f, std::uint64_t at = 0) {
    return [height, at](std::uint64_t frame) { return frame == at ? height : 0.0f; };
}
// A signal that is nonzero on nearly every frame, so every coefficient change shows.
inline Signal wobble() {
    return [](std::uint64_t frame) {
        return static_cast<float>(static_cast<int>(frame * 2654435761u % 2001u) - 1000) / 1000.0f;
    };
}

class Rig {
public:
    explicit Rig(std::size_t output_channels) : outputs(output_channels, SampleBlock{}) {}

    // Declares source `index` with one signal per channel. Sources are put into
    // NodeInputs in descending index order, so a node that confused map order
    // with its input list would read the wrong one.
    void source(std::uint64_t index, std::vector<Signal> channels) {
        sources_[index] = Source{std::move(channels), {}};
        sources_[index].blocks.assign(sources_[index].signals.size(), SampleBlock{});
    }
    void remove_source(std::uint64_t index) { sources_.erase(index); }

    // Renders one block, filling the sources for frames [frame, frame + 128).
    void run(synthesis::SynthNode& node) {
        inputs_.clear();
        for (auto it = sources_.rbegin(); it != sources_.rend(); ++it) {
            Source& s = it->second;
            for (std::size_t c = 0; c < s.signals.size(); ++c) {
                for (std::size_t i = 0; i < kBlockFrames; ++i)
                    s.blocks[c][i] = s.signals[c](frame_ + i);
            }
            inputs_.insert_or_assign(synthesis::NodeInput{s.blocks, it->first});
        }
        node.process_block(inputs_, outputs);
        frame_ += kBlockFrames;
    }

    // Renders `blocks` blocks and returns every output channel in full.
    std::vector<std::vector<float>> render(synthesis::SynthNode& node, std::size_t blocks) {
        std::vector<std::vector<float>> out(outputs.size());
        for (std::size_t b = 0; b < blocks; ++b) {
            run(node);
            for (std::size_t c = 0; c < outputs.size(); ++c) {
                out[c].insert(out[c].end(), outputs[c].begin(), outputs[c].end());
            }
        }
        return out;
    }

    std::uint64_t frame() const { return frame_; }

    std::vector<SampleBlock> outputs;

private:
    struct Source {
        std::vector<Signal> signals;
        std::vector<SampleBlock> blocks;
    };
    std::map<std::uint64_t, Source> sources_;
    synthesis::NodeInputs inputs_;
    std::uint64_t frame_ = 0;
};

// Sends InputPush for each index, in order.
inline void connect(synthesis::SynthNode& node, std::initializer_list<std::uint64_t> indices) {
    for (std::uint64_t index : indices) node.receive_message(NodeMessage::InputPush{index});
}

inline NodeMessage number(std::uint8_t position, float value) {
    return NodeMessage::ParamNumber{position, value};
}

// Blocks that a node must leave alone: every sample a distinct marker.
inline std::vector<SampleBlock> marked_blocks(std::size_t channels) {
    std::vector<SampleBlock> blocks(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            blocks[c][i] = 1000.0f + static_cast<float>(c * kBlockFrames + i);
        }
    }
    return blocks;
}

}  // namespace nodes1_test
