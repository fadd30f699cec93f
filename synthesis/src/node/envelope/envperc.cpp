#include "synthesis/node/envelope/envperc.hpp"

#include <limits>
#include <variant>

#include "node/block_scan.hpp"
#include "node/envelope/segment_length.hpp"
#include "node/widest_loop.hpp"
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

    bool triggered = false;
    run_widest([&]() ZEN_INLINE_LOOP { triggered = any_above_zero(x); });
    if (!triggered && steady_block(a, d, m, a_f, d_f, out)) {
        count += kBlockFrames;
        return;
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

// A block without a trigger that stays past the fall, or within the rise or
// the fall from its first frame to its last: the count only grows, so one
// case of the frame rule holds for the whole block and its formula runs in
// a loop the compiler vectorises, built for the widest target. (Counts below 2^31 convert to f32
// through an int32 exactly as through a u64.)
bool envperc::steady_block(std::uint64_t a, std::uint64_t d, std::uint64_t m, float a_f, float d_f,
                           SampleBlock& out) const {
    if (count > std::numeric_limits<std::uint64_t>::max() - kBlockFrames) return false;
    const std::uint64_t last = count + kBlockFrames - 1;
    if (count > m) {
        out.fill(0.0f);
        return true;
    }
    constexpr std::uint64_t kExact = std::uint64_t{1} << 31;
    if (last >= kExact) return false;
    const auto first = static_cast<std::int32_t>(count);
    const float height = level;  // a local, so the stores to `out` cannot change it
    if (a > 0 && last <= a) {
        run_widest([&]() ZEN_INLINE_LOOP {
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(kBlockFrames); ++i) {
                out[i] = (static_cast<float>(first + i) / a_f) * height;
            }
        });
        return true;
    }
    if (d > 0 && count > a && last <= m && m - count < kExact) {
        const auto remaining = static_cast<std::int32_t>(m - count);
        run_widest([&]() ZEN_INLINE_LOOP {
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(kBlockFrames); ++i) {
                out[i] = (static_cast<float>(remaining - i) / d_f) * height;
            }
        });
        return true;
    }
    return false;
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
