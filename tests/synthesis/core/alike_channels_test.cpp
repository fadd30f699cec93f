// Sources whose channels all hold the same samples: the graph processor marks
// them, and the mixers and operators then compute one channel and copy it. The
// copies must be exactly what computing every channel gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/sum/pan.hpp"
#include "synthesis/node/sum/sum.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace core_test;
using synthesis::NodeInput;
using synthesis::NodeSlot;
using synthesis::SynthContext;
using synthesis::SynthContextConfig;

// What the processor told a reader about a source's channels.
enum class Mark { unknown, differ, alike };

Mark mark_of(const NodeInput& input) {
    if (input.same_channels == nullptr) return Mark::unknown;
    return *input.same_channels != 0 ? Mark::alike : Mark::differ;
}

// Records, for each source, the mark the processor handed over.
class alike_probe final : public synthesis::SynthNode {
public:
    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        marked.clear();
        for (const NodeInput& input : inputs) marked[input.index] = mark_of(input);
        for (SampleBlock& out : outputs) out.fill(0.0f);
    }
    void receive_message(NodeMessage) override {}

    std::map<std::uint64_t, Mark> marked;
};

TEST(AlikeChannels, TheGraphProcessorMarksSourcesWhoseChannelsAreEqualBitForBit) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    auto reader = std::make_unique<alike_probe>();
    alike_probe& probe = *reader;
    context.slot(context.destination)->node = std::move(reader);
    // A mono sine, the same sine scaled onto two channels, and panned onto two
    // channels (alike at pan 0, not at pan 0.5).
    const auto sine = context.add_mono_sin_osc(synthesis::sin_osc(440.0f, 44100));
    const auto scaled = context.add_stereo_mul(synthesis::mul(0.5f));
    const auto panned =
        context.add(NodeSlot::create_stereo(std::make_unique<synthesis::pan>(0.0f)));
    context.chain_nodes({sine, scaled, context.destination});
    context.chain_nodes({sine, panned, context.destination});
    context.chain_nodes({sine, context.destination});
    // A node that reads the destination through a cycle: it runs before the
    // destination's block, so nothing is known of that block yet.
    auto looped = std::make_unique<alike_probe>();
    alike_probe& loop_probe = *looped;
    const auto loop = context.add(NodeSlot::create_stereo(std::move(looped)));
    context.chain_nodes({context.destination, loop, context.destination});

    for (int block = 0; block < 2; ++block) {
        run_graph(context, context.destination);
        EXPECT_EQ(probe.marked, (std::map<std::uint64_t, Mark>{{sine, Mark::differ},
                                                               {scaled, Mark::alike},
                                                               {panned, Mark::alike},
                                                               {loop, Mark::alike}}));
        EXPECT_EQ(loop_probe.marked,
                  (std::map<std::uint64_t, Mark>{{context.destination, Mark::unknown}}));
    }
    // A new pan value reaches the mark in the next block, the plan unchanged.
    context.send(panned, NodeMessage::ParamNumber{0, 0.5f});
    run_graph(context, context.destination);
    EXPECT_EQ(probe.marked.at(panned), Mark::differ);
    context.send(panned, NodeMessage::ParamNumber{0, 0.0f});
    run_graph(context, context.destination);
    EXPECT_EQ(probe.marked.at(panned), Mark::alike);

    // -0 and 0 compare equal as floats but are different samples.
    SampleBlock zeros{};
    SampleBlock negative_zeros;
    negative_zeros.fill(-0.0f);
    EXPECT_FALSE(synthesis::channels_alike(std::vector<SampleBlock>{zeros, negative_zeros}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(synthesis::channels_alike(std::vector<SampleBlock>{filled(nan), filled(nan)}));
    EXPECT_FALSE(synthesis::channels_alike(std::vector<SampleBlock>{zeros}));
}

// Writes the same two channels every block.
class stereo_writer final : public synthesis::SynthNode {
public:
    explicit stereo_writer(Channels blocks) : blocks_(std::move(blocks)) {}
    void process_block(const NodeInputs&, std::span<SampleBlock> outputs) override {
        for (std::size_t c = 0; c < outputs.size(); ++c) outputs[c] = blocks_[c];
    }
    void receive_message(NodeMessage) override {}

private:
    Channels blocks_;
};

SampleBlock with_last(SampleBlock block, float last) {
    block[kBlockFrames - 1] = last;
    return block;
}

// With the guard for values that are not finite on, the processor learns a
// source's mark in the pass that scans it: the mark must still be of the
// channels bit for bit, and of the blocks as the guard leaves them (a silenced
// source's zeros are alike). Every source feeds the destination, which
// records the marks; a second reader of each source would read the same mark.
TEST(AlikeChannels, WithTheGuardOnTheMarkIsOfTheBlocksTheGuardLeaves) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const SampleBlock signal = ramp(0.25f, -3.0f);
    const SampleBlock next_up =
        with_last(signal, std::nextafter(signal[kBlockFrames - 1], 1e9f));
    struct Case {
        std::string name;
        Channels blocks;
        Mark unguarded;  // the mark of the blocks as written
        bool silenced;   // by the guard, whose zeros are alike
    };
    const std::vector<Case> cases = {
        {"alike", {signal, signal}, Mark::alike, false},
        {"one bit apart in the last frame", {signal, next_up}, Mark::differ, false},
        {"one bit apart, the other way", {next_up, signal}, Mark::differ, false},
        {"0 and -0", {filled(0.0f), filled(-0.0f)}, Mark::differ, false},
        {"alike, sums past the float range", {filled(big), filled(big)}, Mark::alike, false},
        {"left small, right sums past the range", {signal, filled(big)}, Mark::differ, false},
        {"left sums past the range, right small", {filled(big), signal}, Mark::differ, false},
        {"a NaN on both", {with_last(signal, nan), with_last(signal, nan)}, Mark::alike, true},
        {"a NaN on the left alone", {with_last(signal, nan), signal}, Mark::differ, true},
        {"an infinity on the right alone", {signal, with_last(signal, inf)}, Mark::differ, true},
        {"an infinity on the right of zeros", {filled(0.0f), with_last(filled(0.0f), -inf)},
         Mark::differ, true},
    };
    for (const bool guard : {false, true}) {
        SynthContext context = SynthContext::create(SynthContextConfig::standard());
        context.non_finite.enabled = guard;
        auto reader = std::make_unique<alike_probe>();
        alike_probe& probe = *reader;
        context.slot(context.destination)->node = std::move(reader);
        std::vector<std::uint32_t> sources;
        for (const Case& c : cases) {
            sources.push_back(
                context.add(NodeSlot::create_stereo(std::make_unique<stereo_writer>(c.blocks))));
            context.chain_nodes({sources.back(), context.destination});
        }
        for (int block = 0; block < 2; ++block) {
            run_graph(context, context.destination);
            for (std::size_t k = 0; k < cases.size(); ++k) {
                SCOPED_TRACE(cases[k].name + (guard ? ", guarded" : ", unguarded") +
                             ", block " + std::to_string(block));
                const NodeSlot& slot = *context.slot(sources[k]);
                EXPECT_EQ(slot.silenced, guard && cases[k].silenced);
                EXPECT_EQ(probe.marked.at(sources[k]),
                          guard && cases[k].silenced ? Mark::alike : cases[k].unguarded);
            }
        }
    }
}

// Channel 0 of each source, with values whose sums depend on the order of the
// additions, and signs of zero, NaNs and infinities in the first frames.
SampleBlock awkward_samples(int seed) {
    SampleBlock block;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float big = (i % 3 == 0 ? 1e8f : 1.0f) * static_cast<float>(seed + 1);
        block[i] = (i + seed) % 2 == 0 ? big : -0.37f * big + 1.0f / static_cast<float>(i + 1);
    }
    block[0] = -0.0f;
    block[1] = seed == 2 ? std::numeric_limits<float>::quiet_NaN() : block[1];
    block[2] = seed == 3 ? std::numeric_limits<float>::infinity() : block[2];
    block[3] = 1e-40f * static_cast<float>(seed);
    return block;
}

std::vector<std::uint32_t> bits_of(const Channels& channels) {
    std::vector<std::uint32_t> bits;
    for (const SampleBlock& block : channels) {
        for (float s : block) bits.push_back(std::bit_cast<std::uint32_t>(s));
    }
    return bits;
}

// Renders `node` from `count` stereo sources that hold one signal on both
// channels, once with them marked alike and once not.
void expect_marking_changes_nothing(synthesis::SynthNode& node, std::size_t count) {
    std::vector<Channels> sources;
    for (std::size_t k = 0; k < count; ++k) {
        const SampleBlock signal = awkward_samples(static_cast<int>(k));
        sources.push_back({signal, signal});
    }
    const std::uint8_t alike = 1;
    Channels results[2];
    for (const bool marked : {false, true}) {
        NodeInputs inputs;
        for (std::size_t k = 0; k < count; ++k) {
            inputs.insert_or_assign(NodeInput{sources[k], k + 1, marked ? &alike : nullptr});
        }
        Channels& out = results[marked ? 1 : 0];
        out = {filled(5.0f), filled(5.0f)};
        render(node, inputs, out);
    }
    EXPECT_EQ(bits_of(results[1]), bits_of(results[0]));
}

TEST(AlikeChannels, MixersAndOperatorsGiveTheSameSamplesMarkedOrNot) {
    for (std::size_t count = 0; count <= 9; ++count) {
        SCOPED_TRACE("sum of " + std::to_string(count));
        synthesis::sum node;
        expect_marking_changes_nothing(node, count);
    }
    for (std::size_t count = 1; count <= 2; ++count) {
        SCOPED_TRACE("operators with " + std::to_string(count) + " inputs");
        synthesis::mul times(-3.0f);
        times.receive_message(NodeMessage::InputPush{1});
        times.receive_message(NodeMessage::InputPush{2});
        expect_marking_changes_nothing(times, count);
        synthesis::add plus(0.25f);
        plus.receive_message(NodeMessage::InputPush{1});
        plus.receive_message(NodeMessage::InputPush{2});
        expect_marking_changes_nothing(plus, count);
    }
}

// The sum adds its inputs one after the other in the map's order, however many
// share a pass over the output: the same bits as adding them one by one.
TEST(AlikeChannels, SumAddsInputsInMapOrder) {
    for (std::size_t count = 1; count <= 9; ++count) {
        SCOPED_TRACE(count);
        std::vector<Channels> sources;
        NodeInputs inputs;
        for (std::size_t k = 0; k < count; ++k) {
            sources.push_back(
                {awkward_samples(static_cast<int>(k)), awkward_samples(static_cast<int>(k + 5))});
        }
        for (std::size_t k = 0; k < count; ++k) inputs.insert_or_assign(NodeInput{sources[k], k});
        Channels expected{filled(0.0f), filled(0.0f)};
        for (std::size_t c = 0; c < 2; ++c) {
            for (const NodeInput& input : inputs) {
                for (std::size_t i = 0; i < kBlockFrames; ++i) expected[c][i] += input.blocks[c][i];
            }
        }
        synthesis::sum node;
        Channels out{filled(5.0f), filled(5.0f)};
        render(node, inputs, out);
        EXPECT_EQ(bits_of(out), bits_of(expected));
    }
}

}  // namespace
