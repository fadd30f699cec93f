// The resonant filters keep their coefficients and make new ones only when
// the cutoff or q they come from changes. Each case here runs a filter beside
// a model that makes the coefficients afresh wherever the filter's definition
// puts them (every frame for a one-input rlpf, every block otherwise), through
// every way a cutoff or q can change, and requires every output sample to be
// the model's, bit for bit: kept coefficients that went stale show up as a
// difference in the block where the change lands.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/convert.hpp"
#include "synthesis/node/filter/resonant_coefficients.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"

namespace nodes1_test {
namespace {

using synthesis::NumberEvent;
using synthesis::ResonantCoefficients;

constexpr std::uint64_t kRate = 44100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A filter as its definition reads, keeping nothing between frames but the
// history, the clock and the parameters.
struct Model {
    bool high_pass;
    float cutoff;
    float q;
    std::vector<NumberEvent> events;
    float span = 1.0f;
    float bpm = 120.0f;
    std::uint64_t clock = 0;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void receive(const NodeMessage& message) {
        if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
            if (number->position == 0) cutoff = number->value;
            if (number->position == 1) q = number->value;
        } else if (const auto* pattern = std::get_if<NodeMessage::NumberPattern>(&message)) {
            events = pattern->events;
            span = pattern->span;
        }
    }

    float step(float from_cutoff, float x) {
        const auto k = ResonantCoefficients::make(from_cutoff, q, kRate, high_pass);
        const float y = k.a0 * x + k.a1 * x1 + k.a2 * x2 + 2.0f * k.gamma * y1 - 2.0f * k.beta * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // One block; `sidechain` is frame 0 of the sidechain when one is connected.
    std::vector<float> block(const std::vector<float>& in, std::optional<float> sidechain) {
        std::vector<float> out(kBlockFrames);
        if (sidechain) {
            for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] = step(*sidechain, in[i]);
            clock += kBlockFrames;
            return out;
        }
        const float bar = (60.0f / bpm) * 4.0f;
        const float rate = static_cast<float>(kRate);
        const std::uint64_t period = synthesis::saturating_u64((span * bar) * rate);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            if (!high_pass && period != 0) {
                for (const NumberEvent& event : events) {
                    if (clock % period == synthesis::saturating_u64((event.time * bar) * rate)) {
                        cutoff = event.value;
                    }
                }
            }
            ++clock;
            out[i] = step(cutoff, in[i]);
        }
        return out;
    }
};

// What happens before one block: messages to the filter, and the sidechain's
// cutoff at frame 0 when a sidechain is connected for the block.
struct BlockStep {
    std::vector<NodeMessage> messages = {};
    std::optional<float> sidechain = std::nullopt;
};

struct Case {
    const char* name;
    bool high_pass;
    std::vector<NumberEvent> events;  // the rlpf's pattern as built (span 1)
    std::vector<BlockStep> steps;
};

// The bit patterns of a block, every NaN as one pattern (which NaN an
// operation passes on depends on operand order, which is the compiler's).
std::vector<std::uint32_t> bits(const std::vector<float>& samples) {
    std::vector<std::uint32_t> out;
    for (float s : samples) out.push_back(s != s ? 0x7fc00000u : std::bit_cast<std::uint32_t>(s));
    return out;
}

// A pattern of a period of 882 frames (0.01 bar at 120 bpm), so that its
// events land inside blocks, at frames 0, 352 and 661 of the period.
NodeMessage fast_pattern(std::vector<NumberEvent> events) {
    return NodeMessage::NumberPattern{std::move(events), 0.01f};
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (bool high_pass : {false, true}) {
        all.push_back({"CutoffByMessage",
                       high_pass,
                       {},
                       {{},
                        {{number(0, 1200.0f)}},
                        {},
                        {{number(0, 1200.0f)}},  // the same value again
                        {{number(0, 300.0f)}},
                        {{number(0, 300.5f)}},
                        {{number(7, 5000.0f)}},  // a position the filter does not use
                        {}}});
        all.push_back({"QByMessage",
                       high_pass,
                       {},
                       {{},
                        {{number(1, 4.0f)}},
                        {},
                        {{number(1, 0.5f), number(0, 2000.0f)}},
                        {{number(1, 0.5f)}},
                        {{number(0, 2000.0f), number(1, 1.0f)}},
                        {}}});
        all.push_back({"SidechainCutoff",
                       high_pass,
                       {},
                       {{{}, 500.0f},
                        {{}, 500.0f},
                        {{}, 900.0f},
                        {{}, 900.0f},
                        // Back to one input: the stored cutoff again, not the
                        // sidechain's last one.
                        {},
                        {{number(0, 900.0f)}},
                        {{}, 900.0f},
                        {{number(0, 40.0f)}, 2500.0f},
                        {{number(1, 3.0f)}, 2500.0f},
                        {}}});
        // Signed zeros and NaN give coefficients that differ from their
        // neighbours' only in their bits; the history goes non-finite, so
        // these come last.
        all.push_back({"ZeroAndNaNCutoffs",
                       high_pass,
                       {},
                       {{},
                        {{number(0, 0.0f)}},
                        {{number(0, -0.0f)}},
                        {{number(0, 0.0f)}},
                        {{number(1, kNaN)}},
                        {{number(0, kNaN)}},
                        {{number(0, kNaN), number(1, 1.0f)}},
                        {}}});
    }
    all.push_back({"PatternEventsWithinBlocks",
                   false,
                   {},
                   {{{fast_pattern({{200.0f, 0.0f}, {2000.0f, 0.004f}, {700.0f, 0.0075f}})}},
                    {},
                    {},
                    {{number(1, 6.0f)}},  // q changes between two events
                    {},
                    {{number(0, 5000.0f)}},  // holds until the next event
                    {},
                    {},
                    // Two events at one instant: the later wins; an event of
                    // the value already in force changes nothing.
                    {{fast_pattern({{300.0f, 0.0f}, {900.0f, 0.0f}, {900.0f, 0.004f}})}},
                    {},
                    {},
                    {},
                    {},
                    {{fast_pattern({})}},
                    {},
                    {{number(0, 1500.0f)}},
                    {}}});
    all.push_back({"BuiltPattern", false, {{200.0f, 0.0f}, {2000.0f, 0.5f}}, {{}, {}, {}}});
    return all;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name << (c.high_pass ? " (rhpf)" : " (rlpf)");
}

class ResonantCoefficientTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResonantCoefficientTest, EverySampleAsIfMadeAfresh) {
    const Case& c = GetParam();
    std::unique_ptr<synthesis::SynthNode> node;
    if (c.high_pass) {
        node = std::make_unique<synthesis::rhpf>(800.0f, 1.0f, kRate);
    } else {
        node = std::make_unique<synthesis::rlpf>(synthesis::rlpf::with_pattern(
            synthesis::rlpf(800.0f, 1.0f, kRate, 1.0f, 120.0f), c.events));
    }
    Model model{c.high_pass, 800.0f, 1.0f, c.events};
    connect(*node, {1, 2});

    Rig rig(1);
    const Signal signal = wobble();
    rig.source(1, {signal});
    // Only frame 0 of a sidechain block counts; the rest must not.
    float sidechain_cutoff = 0.0f;
    const Signal sidechain = [&sidechain_cutoff](std::uint64_t frame) {
        return frame % kBlockFrames == 0 ? sidechain_cutoff : 12000.0f;
    };
    for (std::size_t b = 0; b < c.steps.size(); ++b) {
        const BlockStep& step = c.steps[b];
        for (const NodeMessage& message : step.messages) {
            node->receive_message(message);
            model.receive(message);
        }
        if (step.sidechain) {
            sidechain_cutoff = *step.sidechain;
            rig.source(2, {sidechain});
        } else {
            rig.remove_source(2);
        }
        std::vector<float> in(kBlockFrames);
        for (std::size_t i = 0; i < kBlockFrames; ++i) in[i] = signal(rig.frame() + i);
        const std::vector<float> expected = model.block(in, step.sidechain);
        rig.run(*node);
        const std::vector<float> got(rig.outputs[0].begin(), rig.outputs[0].end());
        ASSERT_EQ(bits(got), bits(expected)) << "block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ResonantCoefficientTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             return std::string(info.param.name) +
                                    (info.param.high_pass ? "_rhpf" : "_rlpf");
                         });

}  // namespace
}  // namespace nodes1_test
