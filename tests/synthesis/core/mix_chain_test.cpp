// Chains of groups that end in a mix (see RenderRun): voices `sin F >> mul G`
// (and `>> add A`) mixed by a sum, rendered with groups and with every node
// alone in the walk's order. Every output bit of every node, and the guard's
// reports, must be the same, whatever the number of voices (below, at and
// above the lane width and the chain's stretch), with a voice silenced by a
// gain that is not finite and gains of both signs of zero.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/context.hpp"
#include "synthesis/node/sum/sum.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace core_test;
using synthesis::SynthContext;
using synthesis::SynthContextConfig;

struct ChainCase {
    std::string name;
    std::size_t channels;  // of every voice node
    bool offset_stage;     // sin >> mul >> add in place of sin >> mul
    bool mix_reads_more;   // the mix also reads a node outside the voices
};

struct Voices {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    std::vector<std::uint32_t> sines, gains, nodes;
    std::uint32_t mix = 0;
};

void send(SynthContext& context, std::uint32_t node, float value) {
    context.send(node, NodeMessage{NodeMessage::ParamNumber{0, value}});
}

Voices build(const ChainCase& c, std::size_t count, bool group_lanes) {
    Voices v;
    SynthContext& context = v.context;
    context.plan.group_lanes = group_lanes;
    context.non_finite.enabled = true;
    std::vector<std::uint32_t> last;
    for (std::size_t i = 0; i < count; ++i) {
        const float k = static_cast<float>(i);
        const std::uint32_t sine =
            context.add_node(synthesis::sin_osc(80.0f + 37.5f * k, 44100), c.channels);
        const std::uint32_t gain = context.add_node(synthesis::mul(0.01f + 0.003f * k), c.channels);
        context.link_pairs(sine, gain);
        v.sines.push_back(sine);
        v.gains.push_back(gain);
        std::uint32_t end = gain;
        if (c.offset_stage) {
            end = context.add_node(synthesis::add(0.25f - 0.01f * k), c.channels);
            context.link_pairs(gain, end);
        }
        last.push_back(end);
    }
    v.mix = context.add_node(synthesis::sum{}, 2);
    for (const std::uint32_t end : last) context.graph.add_edge(end, v.mix);
    if (c.mix_reads_more) {
        const std::uint32_t lone = context.add_node(synthesis::sin_osc(3.0f, 44100), 1);
        context.graph.add_edge(lone, v.mix);
    }
    context.graph.add_edge(v.mix, context.destination);
    for (std::uint32_t n = 0; n < context.graph.node_bound(); ++n) {
        if (context.graph.contains(n)) v.nodes.push_back(n);
    }
    return v;
}

// What the score changes before `block`: a gain that is not finite (the voice
// is silenced), a retuned sine, gains of -0 and +0.
void edit(Voices& v, int block) {
    const std::size_t n = v.sines.size();
    if (block == 2) send(v.context, v.gains[n / 2], std::numeric_limits<float>::infinity());
    if (block == 3) send(v.context, v.sines[0], 1234.5f);
    if (block == 4) {
        send(v.context, v.gains[n - 1], -0.0f);
        send(v.context, v.gains[0], 0.0f);
    }
}

std::size_t fused_mixes(const SynthContext& context) {
    std::size_t fused = 0;
    for (const synthesis::RenderRun& run : context.plan.runs) {
        if (run.mix != nullptr) ++fused;
    }
    return fused;
}

void check_case(const ChainCase& c, std::size_t count) {
    Voices grouped = build(c, count, true);
    Voices alone = build(c, count, false);
    for (int block = 0; block < 6; ++block) {
        edit(grouped, block);
        edit(alone, block);
        synthesis::run_graph(grouped.context, grouped.context.destination);
        synthesis::run_graph(alone.context, alone.context.destination);
        EXPECT_EQ(fused_mixes(alone.context), 0u);
        // A chain ends in the mix where the mix reads nothing else and the
        // voices are enough to form groups.
        const bool fuses = !c.mix_reads_more && count >= 4;
        ASSERT_EQ(fused_mixes(grouped.context), fuses ? 1u : 0u);
        ASSERT_EQ(grouped.context.non_finite.silenced_count, alone.context.non_finite.silenced_count)
            << "block " << block;
        ASSERT_EQ(grouped.context.non_finite.first_silenced, alone.context.non_finite.first_silenced);
        for (const std::uint32_t node : grouped.nodes) {
            const auto& mine = grouped.context.slot(node)->outputs;
            const auto& theirs = alone.context.slot(node)->outputs;
            ASSERT_EQ(mine.size(), theirs.size());
            for (std::size_t ch = 0; ch < mine.size(); ++ch) {
                ASSERT_EQ(std::memcmp(mine[ch].data(), theirs[ch].data(), sizeof(SampleBlock)), 0)
                    << "block " << block << ", node " << node << ", channel " << ch;
            }
        }
    }
    // The guard silenced the voice whose gain was made infinite.
    EXPECT_TRUE(grouped.context.slot(grouped.gains[count / 2])->silenced);
}

TEST(MixChains, AChainEndingInItsMixRendersWhatItsNodesRenderAlone) {
    const std::vector<ChainCase> cases = {
        {"stereo voices", 2, false, false},
        {"mono voices", 1, false, false},
        {"voices of three stages", 2, true, false},
        {"a mix that reads one more node runs alone", 2, false, true},
    };
    const std::size_t sizes[] = {1, 2, 3, 4, 7, 8, 9, 16, 17, 24, 33, 40};
    for (const ChainCase& c : cases) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(c.name + ", " + std::to_string(size) + " voices");
            check_case(c, size);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
