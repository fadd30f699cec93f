/*
 * Delays a mono or stereo signal by a time in milliseconds, held per channel in ring buffers of d
 * samples. With one input, the rings step a whole block at a time. With a second input, that
 * input's per-frame milliseconds move the read point, and two taps are blended. A parameter
 * message at position 0 sets a new delay and rebuilds the rings, and a delay of 0 samples copies
 * the signal straight through.
 */
#include "synthesis/node/delay/delayms.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "node/delay/read_offset.hpp"
#include "node/delay/ring_prefetch.hpp"
#include "synthesis/convert.hpp"

namespace synthesis {
namespace {

// How many blocks ahead a long ring's stretch is asked for.
constexpr std::size_t kPrefetchBlocks = 2;

// Converts milliseconds to whole samples: 250 ms at 48000 Hz gives 0.25 x 48000 = 12000.
std::uint64_t delay_samples(float ms, std::uint64_t sample_rate) {
    return saturating_u64((ms / 1000.0f) * static_cast<float>(sample_rate));
}

}  // namespace

delayms delayms::create(delayms node, std::size_t channels, float ms) {
    // The delay is at least one sample, so a newly created node never takes the pass-through path.
    node.d = std::max<std::uint64_t>(delay_samples(ms, node.sample_rate), 1);
    node.ring_count = channels;
    node.make_rings();
    return node;
}

// All or nothing: if any channel's ring cannot be made, rings ends up empty. Every ring has length
// d, which lets delay_by_sidechain use the first ring's length for all channels.
void delayms::make_rings() {
    std::vector<ring::RingBuffer> made;
    made.reserve(ring_count);
    for (std::size_t c = 0; c < ring_count; ++c) {
        std::optional<ring::RingBuffer> ring = ring::RingBuffer::create(d);
        if (!ring) {
            made.clear();
            break;
        }
        made.push_back(std::move(*ring));
    }
    rings = std::move(made);
}

void delayms::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    // With more than two inputs, or nowhere to write, the outputs are left as they were.
    if (outputs.empty() || inputs.size() > 2) return;
    if (inputs.size() == 2) {
        // List position 0 is the signal (one or two channels), and position 1 is the delay in
        // milliseconds, read from its first channel.
        const NodeInput* signal = input_at(inputs, input_list, 0);
        const NodeInput* delay = input_at(inputs, input_list, 1);
        if (signal == nullptr || delay == nullptr || delay->blocks.empty()) return;
        if (signal->blocks.empty() || signal->blocks.size() > 2) return;
        if (rings.empty()) {
            // Without rings there is nothing to modulate: the sidechain is
            // ignored and the node acts as with one input.
            if (d == 0) {
                pass_through(signal, outputs);
            } else {
                delay_one_input(signal, outputs);
            }
            return;
        }
        delay_by_sidechain(*signal, delay->blocks[0], outputs);
        return;
    }
    // No input is a silent one: what is in the rings still comes out.
    const NodeInput* input = inputs.empty() ? nullptr : &inputs.first();
    if (input != nullptr && (input->blocks.empty() || input->blocks.size() > 2)) return;
    if (d == 0) {
        pass_through(input, outputs);
    } else {
        delay_one_input(input, outputs);
    }
}

void delayms::pass_through(const NodeInput* input, std::span<SampleBlock> outputs) const {
    if (input == nullptr) {
        outputs[0].fill(0.0f);
    } else {
        outputs[0] = input->blocks[0];
    }
}

void delayms::delay_one_input(const NodeInput* input, std::span<SampleBlock> outputs) {
    if (rings.empty()) {
        // Rings too long to allocate: nothing has come through yet.
        const std::size_t channels = input ? std::min(input->blocks.size(), outputs.size()) : 1;
        for (std::size_t c = 0; c < channels; ++c) outputs[c].fill(0.0f);
        return;
    }
    // At most two channels, and no more than there are rings.
    std::size_t channels = std::min({outputs.size(), rings.size(), std::size_t{2}});
    if (input != nullptr) channels = std::min(channels, input->blocks.size());
    for (std::size_t c = 0; c < channels; ++c) {
        ring::RingBuffer& ring = rings[c];
        SampleBlock& out = outputs[c];
        if (input != nullptr) {
            ring.step_block(input->blocks[c].data(), out.data(), kBlockFrames);
        } else {
            // Silence keeps the rings stepping, so earlier samples still drain out.
            static constexpr SampleBlock kSilence{};
            ring.step_block(kSilence.data(), out.data(), kBlockFrames);
        }
        prefetch_steps(ring, kPrefetchBlocks * kBlockFrames);
    }
}

void delayms::delay_by_sidechain(const NodeInput& signal, const SampleBlock& ms,
                                 std::span<SampleBlock> outputs) {
    const std::size_t channels =
        std::min({signal.blocks.size(), outputs.size(), rings.size(), std::size_t{2}});
    const float rate = static_cast<float>(sample_rate);
    const std::uint64_t length = rings[0].length();
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        // Milliseconds become a negative count of samples, wrapped to the ring's length: 1 ms at
        // 48000 Hz gives -48 before wrapping. Every channel reads at this same offset within the
        // frame.
        const float m = wrap_read_offset((ms[i] / -1000.0f) * rate, length);
        const std::uint64_t s = saturating_u64(std::floor(m));
        const float fr = m - std::trunc(m);
        for (std::size_t c = 0; c < channels; ++c) {
            ring::RingBuffer& ring = rings[c];
            // Tap s lies length - s samples back; its weight is fr.
            outputs[c][i] = ring.tap(s) * fr + ring.tap(s % ring.length() + 1) * (1.0f - fr);
            ring.write(signal.blocks[c][i]);
            ring.advance();
        }
    }
}

void delayms::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // Only position 0, the delay, is a parameter; other messages update the input list.
        if (number->position != 0) return;
        // A new delay starts from silence; 0 removes the rings.
        d = delay_samples(number->value, sample_rate);
        if (d == 0) {
            rings.clear();
        } else {
            make_rings();
        }
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
