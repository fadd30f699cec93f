#include "synthesis/node/sampling/sampler.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include "node/block_scan.hpp"
#include "node/sampling/mono_voice.hpp"
#include "node/widest_loop.hpp"
#include "synthesis/node/sampling/sample_read.hpp"

namespace synthesis {

namespace {

// Mixes one voice into the block from frame `from` on; returns the frame at
// which it is found finished, or kBlockFrames when it plays on.
[[gnu::always_inline]] inline std::size_t play_voice(const SampleEntry& sample,
                                                     const SamplerVoice& voice, std::size_t from,
                                                     std::uint64_t first_clock, SampleBlock& left,
                                                     SampleBlock* right) {
    const auto age = static_cast<std::int64_t>(first_clock - voice.start);
    if (sample.channels == 1 && MonoVoice::fits(age, sample.samples.size())) {
        return MonoVoice{age, voice.duration}.play(sample.samples, from, left, right);
    }
    for (std::size_t i = from; i < kBlockFrames; ++i) {
        const float g = static_cast<float>(first_clock + i - voice.start) / voice.duration;
        if (g > 1.0f || std::isnan(g)) return i;  // finished
        const SampleFrame value = read_sample(sample, g);
        if (value.sounds) {
            left[i] += value.left;
            if (right != nullptr) (*right)[i] += value.right;
        }
    }
    return kBlockFrames;
}

// Voice by voice rather than frame by frame: each frame still sums its
// voices in list order (the playing ones, then those started in this block,
// oldest first), so the mix comes out the same.
[[gnu::always_inline]] inline void render_voices(sampler& node, const SampleBlock& trigger,
                                                 float rate_ratio, SampleBlock& left,
                                                 SampleBlock* right) {
    std::vector<SamplerVoice>& voices = node.voices;
    const std::uint64_t first_clock = node.clock;
    const std::size_t playing = voices.size();
    // The frame at which each voice is found finished, kBlockFrames if it plays on.
    std::array<std::size_t, kMaxSamplerVoices + kBlockFrames> ends;
    std::array<SamplerVoice, kBlockFrames> started;
    std::size_t started_count = 0;
    for (std::size_t v = 0; v < playing; ++v) {
        ends[v] = play_voice(node.sample, voices[v], 0, first_clock, left, right);
    }
    // Most blocks start no voice: one pass without branches finds out.
    const bool any_start = any_above_zero(trigger);
    for (std::size_t i = 0; any_start && i < kBlockFrames; ++i) {
        const float speed = trigger[i];
        if (!(speed > 0.0f)) continue;
        // The list at this frame holds the voices not yet found finished.
        std::size_t live = 0;
        for (std::size_t v = 0; v < playing + started_count; ++v) live += ends[v] >= i ? 1 : 0;
        if (live >= kMaxSamplerVoices) continue;
        const SamplerVoice voice{first_clock + i,
                                 (static_cast<float>(node.frames) / speed) / rate_ratio};
        started[started_count] = voice;
        ends[playing + started_count] = play_voice(node.sample, voice, i, first_clock, left, right);
        ++started_count;
    }
    std::size_t kept = 0;
    for (std::size_t v = 0; v < playing; ++v) {
        if (ends[v] == kBlockFrames) voices[kept++] = voices[v];
    }
    voices.resize(kept);
    for (std::size_t v = 0; v < started_count; ++v) {
        if (ends[playing + v] == kBlockFrames) voices.push_back(started[v]);
    }
    node.clock = first_clock + kBlockFrames;
}

}  // namespace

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
    // A one-channel sample adds the same value to both sides (read_sample),
    // so the right channel is the left one: copied once the block is done.
    const bool right_copies_left = outputs.size() > 1 && sample.channels == 1;
    SampleBlock* right = outputs.size() > 1 && !right_copies_left ? &outputs[1] : nullptr;

    if (voices.size() > kMaxSamplerVoices) {
        render_frame_by_frame(trigger, rate_ratio, left, right);
    } else {
        run_widest([&]()
                       ZEN_INLINE_LOOP { render_voices(*this, trigger, rate_ratio, left, right); });
    }
    if (right_copies_left) outputs[1] = left;
}

// The plain per-frame loop, for a voice list longer than the cap (only a list
// filled from outside can be).
void sampler::render_frame_by_frame(const SampleBlock& trigger, float rate_ratio, SampleBlock& left,
                                    SampleBlock* right) {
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
