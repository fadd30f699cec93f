#pragma once

// Drives one node outside a graph: its own output blocks, and sources whose
// blocks the test fills before each block.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "synthesis/node_inputs.hpp"
#include "synthesis/sample_block.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis::testing {

class Harness {
public:
    explicit Harness(std::size_t channels) : outputs(channels, SampleBlock{}) {}

    // A source with `channels` blocks, keyed by its node index.
    std::vector<SampleBlock>& source(std::uint64_t index, std::size_t channels = 1) {
        auto& blocks = sources_[index];
        blocks.resize(channels, SampleBlock{});
        return blocks;
    }

    void remove_source(std::uint64_t index) { sources_.erase(index); }

    void render(SynthNode& node) {
        inputs_.clear();
        for (auto& [index, blocks] : sources_) inputs_.insert_or_assign(NodeInput{blocks, index});
        node.process_block(inputs_, outputs);
    }

    // Renders whole blocks until `frames` frames are done and returns channel
    // `channel` of them; `before_block(block_number)` may set the sources.
    template <class Setup>
    std::vector<float> record_with(SynthNode& node, std::size_t frames, Setup before_block,
                                   std::size_t channel = 0) {
        std::vector<float> out;
        out.reserve(frames + kBlockFrames);
        for (std::size_t block = 0; out.size() < frames; ++block) {
            before_block(block);
            render(node);
            out.insert(out.end(), outputs[channel].begin(), outputs[channel].end());
        }
        out.resize(frames);
        return out;
    }

    std::vector<float> record(SynthNode& node, std::size_t frames, std::size_t channel = 0) {
        return record_with(
            node, frames, [](std::size_t) {}, channel);
    }

    std::vector<SampleBlock> outputs;

private:
    std::map<std::uint64_t, std::vector<SampleBlock>> sources_;
    NodeInputs inputs_;
};

// A block holding `value` in every frame.
inline SampleBlock constant_block(float value) {
    SampleBlock block;
    block.fill(value);
    return block;
}

// The block a `speed` node emits: the value in frame 0, zeros after it.
inline SampleBlock speed_block(float value) {
    SampleBlock block{};
    block[0] = value;
    return block;
}

// The frames of `signal` that are not zero, with their values.
inline std::map<std::size_t, float> nonzero_frames(const std::vector<float>& signal) {
    std::map<std::size_t, float> found;
    for (std::size_t i = 0; i < signal.size(); ++i)
        if (signal[i] != 0.0f) found[i] = signal[i];
    return found;
}

}  // namespace synthesis::testing
