#include "synthesis/node/envelope/envperc.hpp"

#include <limits>
#include <variant>

#include "node/envelope/segment_length.hpp"
#include "synthesis/convert.hpp"

namespace synthesis {

void envperc::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.size() != 1 || outputs.empty()) return;
    const NodeInput* trigger = input_at(inputs, input_list, 0);
    if (trigger == nullptr || trigger->blocks.empty()) return;
    const SampleBlock& x = trigger->blocks[0];
    SampleBlock& out = outputs[0];

    const float sr = static_cast<float>(sample_rate);
    const std::uint64_t a = saturating_u64(attack * sr);
    const std::uint64_t d = saturating_u64(sr * decay);
    const std::uint64_t m = saturating_add(a, d);
    const float a_f = static_cast<float>(a);
    const float d_f = static_cast<float>(d);

    // Past the fall with no trigger in this block, every frame is 0: the
    // count only grows, so it stays beyond attack and fall alike.
    if (count > m && count <= std::numeric_limits<std::uint64_t>::max() - kBlockFrames) {
        bool triggered = false;
        for (std::size_t i = 0; i < kBlockFrames; ++i) triggered |= x[i] > 0.0f;
        if (!triggered) {
            out.fill(0.0f);
            count += kBlockFrames;
            return;
        }
    }

    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        float y;
        if (x[i] > 0.0f) {
            level = x[i];
            count = 0;
            y = 0.0f;
        } else if (a > 0 && count <= a) {
            y = (static_cast<float>(count) / a_f) * level;
        } else if (count > m) {
            y = 0.0f;
        } else if (d > 0 && count > a) {
            y = (static_cast<float>(m - count) / d_f) * level;
        } else {
            y = 0.0f;
        }
        out[i] = y;
        ++count;
    }
}

void envperc::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) attack = number->value;
        if (number->position == 1) decay = number->value;
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
