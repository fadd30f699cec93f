#include "synthesis/node/signal/points.hpp"

#include <utility>
#include <variant>

#include "synthesis/convert.hpp"

namespace synthesis {

namespace {

using language::NodeParam;

// The sample position of one breakpoint time: the sum of its terms, each
// truncated and clamped at 0 on its own, the sum saturating.
std::uint64_t time_in_samples(const NodeParam& time, float bar_samples, float rate) {
    const auto* terms = std::get_if<NodeParam::Time>(&time.value);
    if (terms == nullptr) return 0;
    std::uint64_t total = 0;
    for (const NodeParam& term : terms->terms) {
        std::uint64_t part = 0;
        if (const auto* bar = std::get_if<NodeParam::Bar>(&term.value)) {
            part = saturating_u64(bar->value * bar_samples);
        } else if (const auto* seconds = std::get_if<NodeParam::Seconds>(&term.value)) {
            part = saturating_u64(rate * seconds->value);
        } else if (const auto* ms = std::get_if<NodeParam::Milliseconds>(&term.value)) {
            part = saturating_u64(ms->value / 1000.0f * rate);
        }
        total = (part > UINT64_MAX - total) ? UINT64_MAX : total + part;
    }
    return total;
}

// Linear interpolation between two breakpoints at `position`. Times so large
// that their float values coincide (far beyond any bar) cannot be divided
// between: the later value is taken.
float interpolate(const Breakpoint& from, float to_value, float from_time, float to_time,
                  float position) {
    const float width = to_time - from_time;
    if (!(width > 0.0f)) return to_value;
    return from.value + (to_value - from.value) * (position - from_time) / width;
}

}  // namespace

std::vector<Breakpoint> points::build_points(const NodeParam& list, std::uint64_t sample_rate,
                                             float bpm, float span) {
    const float rate = static_cast<float>(sample_rate);
    const float bar_samples = 60.0f / bpm * 4.0f * span * rate;
    std::vector<Breakpoint> result;
    if (const auto* entries = std::get_if<NodeParam::Points>(&list.value)) {
        result.reserve(entries->points.size() + 1);
        for (const language::PointEntry& entry : entries->points) {
            const auto* number = std::get_if<NodeParam::Number>(&entry.value.value);
            result.push_back(Breakpoint{time_in_samples(entry.time, bar_samples, rate),
                                        number != nullptr ? number->value : 0.0f});
        }
    }
    if (result.empty() || result.front().time != 0) {
        result.insert(result.begin(), Breakpoint{0, 0.0f});
    }
    return result;
}

points points::create(const PointsSettings& settings, const NodeParam& list) {
    points node;
    node.sample_rate = settings.sample_rate;
    node.span = settings.span;
    node.bpm = settings.bpm;
    node.breakpoints = build_points(list, settings.sample_rate, settings.bpm, settings.span);
    return node;
}

float points::one_shot_value(std::uint64_t c) const {
    const std::size_t n = breakpoints.size();
    if (c <= breakpoints[0].time) return breakpoints[0].value;
    // The first breakpoint at or after c; the one before it lies before c.
    for (std::size_t k = 1; k < n; ++k) {
        const Breakpoint& to = breakpoints[k];
        if (to.time >= c) {
            const Breakpoint& from = breakpoints[k - 1];
            return interpolate(from, to.value, static_cast<float>(from.time),
                               static_cast<float>(to.time), static_cast<float>(c));
        }
    }
    return breakpoints[n - 1].value;
}

float points::looped_value(std::uint64_t f, std::uint64_t loop) const {
    const std::size_t n = breakpoints.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Breakpoint& to = breakpoints[k];
        if (to.time >= f) {
            if (k == 0) return to.value;
            const Breakpoint& from = breakpoints[k - 1];
            return interpolate(from, to.value, static_cast<float>(from.time),
                               static_cast<float>(to.time), static_cast<float>(f));
        }
    }
    // Past the last breakpoint: the wrap segment towards the first one of the
    // next loop.
    const Breakpoint& last = breakpoints[n - 1];
    const float width = static_cast<float>(loop) - static_cast<float>(last.time) +
                        static_cast<float>(breakpoints[0].time);
    if (!(width > 0.0f)) return breakpoints[0].value;
    return last.value + (breakpoints[0].value - last.value) *
                            (static_cast<float>(f) - static_cast<float>(last.time)) / width;
}

void points::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    if (breakpoints.empty() || outputs.empty()) return;
    SampleBlock& out = outputs[0];
    const std::uint64_t loop =
        looping ? saturating_u64(60.0f / bpm * 4.0f * span * static_cast<float>(sample_rate)) : 0;
    // A loop shorter than one sample (span 0, or a negative span) cannot be
    // repeated: such a signal plays once, like one that does not loop.
    if (loop == 0) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] = one_shot_value(clock + i);
    } else {
        for (std::size_t i = 0; i < kBlockFrames; ++i)
            out[i] = looped_value((clock + i) % loop, loop);
    }
    clock += kBlockFrames;
}

void points::receive_message(NodeMessage message) {
    if (const auto* value = std::get_if<NodeMessage::ParamValue>(&message)) {
        if (value->position == 0) {
            breakpoints = build_points(value->value, sample_rate, bpm, span);
            clock = 0;
        }
        return;
    }
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 1) {
            span = number->value;
            clock = 0;
        }
        return;
    }
    if (const auto* flag = std::get_if<NodeMessage::ParamFlag>(&message)) {
        if (flag->position == 2) {
            looping = flag->value;
            clock = 0;
        }
        return;
    }
    if (const auto* tempo = std::get_if<NodeMessage::TempoChange>(&message)) {
        bpm = tempo->bpm;
        return;
    }
    // The list keeps growing by push and insert but is never cleared: nothing
    // reads it while rendering.
    if (std::holds_alternative<NodeMessage::InputPush>(message) ||
        std::holds_alternative<NodeMessage::InputInsert>(message)) {
        apply_input_message(input_list, message);
    }
}

}  // namespace synthesis
