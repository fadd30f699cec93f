#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/sample_entry.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// One playing instance of a sampler's sample.
struct SamplerVoice {
    std::uint64_t start;  // sampler clock at the voice's first frame
    float duration;       // length in output frames
};

// Plays one recorded sample, starting a voice at every frame of its single
// input that is positive; the input value is the playback speed (1.0 the
// sample's own rate, 2.0 twice as fast). Overlapping voices are mixed into
// both output channels. Without exactly one input it outputs silence and its
// clock stands still.
class sampler final : public SynthNode {
public:
    static sampler create(const SampleEntry& sample, std::uint64_t sample_rate);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<SamplerVoice> voices;  // oldest first
    InputList input_list;
    SampleEntry sample;
    std::uint64_t frames = 0;      // samples per channel
    std::uint64_t last_index = 0;  // last value of the data (0 for empty data)
    std::uint64_t clock = 0;
    std::uint64_t sample_rate = 44100;

private:
    void use_sample(const SampleEntry& entry);
    void render_frame_by_frame(const SampleBlock& trigger, float rate_ratio, SampleBlock& left,
                               SampleBlock* right);
};

}  // namespace synthesis
