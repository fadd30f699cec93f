#pragma once

#include <cstdint>
#include <span>

#include "synthesis/convert.hpp"
#include "synthesis/node_message.hpp"

namespace synthesis {

// The clock arithmetic of tempo-locked number patterns (constsig, rlpf): event
// times are in bars from the start of each period of `span` bars. Everything
// is f32 before the conversion to whole samples, so the event samples are the
// same however often they are computed.
struct TempoPattern {
    float bar;             // seconds per bar of four beats
    float rate;            // sample rate as f32
    std::uint64_t period;  // samples per pattern period; 0 when no event can fire

    static TempoPattern at(float bpm, float span, std::uint64_t sample_rate) {
        const float bar = (60.0f / bpm) * 4.0f;
        const float rate = static_cast<float>(sample_rate);
        return {bar, rate, saturating_u64((span * bar) * rate)};
    }

    // Sets `value` to the value of the last event in list order that falls on
    // `clock`. A period of 0 (a span or tempo too small for one sample, or NaN)
    // fires nothing: the value holds.
    void apply(std::span<const NumberEvent> events, std::uint64_t clock, float& value) const {
        if (period == 0) return;
        const std::uint64_t t = clock % period;
        for (const NumberEvent& event : events) {
            if (t == saturating_u64((event.time * bar) * rate)) value = event.value;
        }
    }
};

}  // namespace synthesis
