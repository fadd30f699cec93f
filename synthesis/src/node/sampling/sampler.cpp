#include "synthesis/node/sampling/sampler.hpp"

#include <cmath>
#include <variant>

#include "synthesis/node/sampling/sample_read.hpp"

namespace synthesis {

sampler sampler::create(const SampleEntry& sample, std::uint64_t sample_rate) {
    sampler node;
    node.sample_rate = sample_rate;
    node.use_sample(sample);
    node.voices.reserve(kMaxSamplerVoices);
    return node;
}

void sampler::use_sample(const SampleEntry& entry) {
    sample = entry;
    frames = entry.frames();
    last_index = entry.samples.empty() ? 0 : entry.samples.size() - 1;
}

void sampler::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    for (SampleBlock& block : outputs) block.fill(0.0f);
    if (inputs.size() != 1 || outputs.empty()) return;
    const NodeInput& input = inputs.first();
    if (input.blocks.empty()) return;
    const SampleBlock& trigger = input.blocks[0];

    const float rate_ratio =
        static_cast<float>(sample.sample_rate) / static_cast<float>(sample_rate);
    SampleBlock& left = outputs[0];
    SampleBlock* right = outputs.size() > 1 ? &outputs[1] : nullptr;

    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float speed = trigger[i];
        if (speed > 0.0f && voices.size() < kMaxSamplerVoices) {
            voices.push_back(
                SamplerVoice{clock, (static_cast<float>(frames) / speed) / rate_ratio});
        }
        std::size_t kept = 0;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const SamplerVoice voice = voices[v];
            const float g = static_cast<float>(clock - voice.start) / voice.duration;
            if (g > 1.0f || std::isnan(g)) continue;  // finished
            const SampleFrame value = read_sample(sample, g);
            if (value.sounds) {
                left[i] += value.left;
                if (right != nullptr) (*right)[i] += value.right;
            }
            voices[kept++] = voice;
        }
        voices.resize(kept);
        clock += 1;
    }
}

void sampler::receive_message(NodeMessage message) {
    if (const auto* entry = std::get_if<NodeMessage::ParamSample>(&message)) {
        // Playing voices keep their start and length and read the new data.
        if (entry->position == 0) use_sample(entry->sample);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
