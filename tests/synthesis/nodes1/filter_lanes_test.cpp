// The filters' lane kernels against the same nodes run one by one: groups of
// many sizes, members with their own parameters and inputs, a message to one
// member mid-run, cutoff patterns that move the cutoff inside a block, inputs
// without a channel, and members that make a value that is not finite (and are
// then silenced, as the graph processor's guard does). Every output sample and
// every node's state must be the same bits (any NaN as any other), with each
// loop this machine can run (the portable one gives the wide one's bits).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/lane_kernel.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"

namespace nodes1_test {
namespace {

using synthesis::LaneKernel;
using synthesis::LaneMember;
using synthesis::LaneTarget;
using synthesis::NodeInput;
using synthesis::NodeInputs;
using synthesis::NodeShape;
using synthesis::SynthNode;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A filter kind as the table drives it: how to build member m (each with its
// own parameters), its input count, the messages of a render (to one member
// at a time) and the state to compare.
struct FilterKind {
    const char* name;
    std::size_t inputs;    // 1: the signal; 2: the signal and a sidechain
    std::size_t channels;  // output channels; a filter writes channel 0 only
    std::unique_ptr<SynthNode> (*make)(std::size_t member);
    // Messages before block `block` of a group of `members`, with the member
    // each is for.
    std::vector<std::pair<std::size_t, NodeMessage>> (*messages)(std::size_t block,
                                                                 std::size_t members);
    std::vector<std::uint64_t> (*state)(const SynthNode& node);
};

// A sample's or a state's bits, every NaN as one: which NaN an operation on
// NaNs returns depends on the order of its operands, which the compiler may
// swap where the result is the same for numbers (a * b for b * a). No NaN ever
// reaches a reader: the guard silences the node that makes one.
std::uint64_t bits(float value) {
    return value != value ? 0x7fc00000u : std::bit_cast<std::uint32_t>(value);
}

std::unique_ptr<SynthNode> make_rlpf(std::size_t m) {
    auto node = std::make_unique<synthesis::rlpf>(300.0f + 97.0f * static_cast<float>(m),
                                                  0.7f + 0.3f * static_cast<float>(m % 5), 44100,
                                                  0.05f, 120.0f);
    // Every fifth member follows a cutoff pattern whose events fall inside
    // blocks (a period of 4410 frames, events at frames 0 and 882).
    if (m % 5 == 4) {
        *node = synthesis::rlpf::with_pattern(*node, {{400.0f, 0.0f}, {2500.0f, 0.01f}});
    }
    return node;
}

std::unique_ptr<SynthNode> make_rhpf(std::size_t m) {
    return std::make_unique<synthesis::rhpf>(200.0f + 131.0f * static_cast<float>(m),
                                             0.5f + 0.25f * static_cast<float>(m % 7), 44100);
}

std::unique_ptr<SynthNode> make_onepole(std::size_t m) {
    return std::make_unique<synthesis::onepole>(0.01f + 0.037f * static_cast<float>(m % 11));
}

// Members of a resonant kind: a new cutoff for the middle member, a new q for
// the first, and q = 0 for the fourth, which makes its coefficients NaN.
std::vector<std::pair<std::size_t, NodeMessage>> resonant_messages(std::size_t block,
                                                                   std::size_t members) {
    std::vector<std::pair<std::size_t, NodeMessage>> sent;
    if (block == 3) sent.emplace_back(members / 2, number(0, 1234.5f));
    if (block == 5) sent.emplace_back(0, number(1, 3.25f));
    if (block == 6 && members > 3) sent.emplace_back(3, number(1, 0.0f));
    return sent;
}

// rlpf also: a cutoff pattern given to the last member mid-run, and a pattern
// taken from the fifth by an empty one.
std::vector<std::pair<std::size_t, NodeMessage>> rlpf_messages(std::size_t block,
                                                               std::size_t members) {
    std::vector<std::pair<std::size_t, NodeMessage>> sent = resonant_messages(block, members);
    if (block == 2) {
        sent.emplace_back(members - 1,
                          NodeMessage::NumberPattern{{{900.0f, 0.0f}, {150.0f, 0.003f}}, 0.02f});
    }
    if (block == 7 && members > 4) sent.emplace_back(4, NodeMessage::NumberPattern{{}, 1.0f});
    return sent;
}

// onepole: a new rate for the middle member, an infinite one for the fourth
// (b = inf, a = -inf: its output is no longer finite).
std::vector<std::pair<std::size_t, NodeMessage>> onepole_messages(std::size_t block,
                                                                  std::size_t members) {
    std::vector<std::pair<std::size_t, NodeMessage>> sent;
    if (block == 3) sent.emplace_back(members / 2, number(0, 0.3f));
    if (block == 6 && members > 3) sent.emplace_back(3, number(0, -kInf));
    return sent;
}

std::vector<std::uint64_t> rlpf_state(const SynthNode& node) {
    const auto& f = static_cast<const synthesis::rlpf&>(node);
    return {bits(f.x1), bits(f.x2), bits(f.y1), bits(f.y2), f.clock, bits(f.cutoff), bits(f.q)};
}

std::vector<std::uint64_t> rhpf_state(const SynthNode& node) {
    const auto& f = static_cast<const synthesis::rhpf&>(node);
    return {bits(f.x1), bits(f.x2), bits(f.y1), bits(f.y2), bits(f.cutoff), bits(f.q)};
}

std::vector<std::uint64_t> onepole_state(const SynthNode& node) {
    const auto& f = static_cast<const synthesis::onepole&>(node);
    return {bits(f.a), bits(f.b), bits(f.y)};
}

const FilterKind kKinds[] = {
    {"rlpf", 1, 1, make_rlpf, rlpf_messages, rlpf_state},
    {"rlpf_sidechain", 2, 1, make_rlpf, rlpf_messages, rlpf_state},
    {"rhpf", 1, 2, make_rhpf, resonant_messages, rhpf_state},
    {"rhpf_sidechain", 2, 1, make_rhpf, resonant_messages, rhpf_state},
    {"onepole", 1, 1, make_onepole, onepole_messages, onepole_state},
};

// One side of the comparison: the members' nodes, their sources' blocks,
// their entries and their outputs.
struct Side {
    std::vector<std::unique_ptr<SynthNode>> nodes;
    std::vector<std::vector<SampleBlock>> signal, sidechain, outputs;
    std::vector<std::vector<NodeInput>> entries;
    std::vector<bool> silenced;
};

// Member m's sources are nodes 2m + 1 (the signal) and 2m + 2 (the sidechain).
// The second member's signal has no channel, and the seventh's holds an
// infinity in block 4.
Side build(const FilterKind& kind, std::size_t members) {
    Side side;
    for (std::size_t m = 0; m < members; ++m) {
        side.nodes.push_back(kind.make(m));
        const std::uint64_t signal = 2 * m + 1;
        const std::uint64_t sidechain = 2 * m + 2;
        if (kind.inputs == 2) connect(*side.nodes.back(), {signal, sidechain});
        side.signal.emplace_back(m == 1 ? 0 : 1);
        side.sidechain.emplace_back(1);
        side.outputs.push_back(marked_blocks(kind.channels));
        side.silenced.push_back(false);
    }
    // Entries point into the blocks: built once they stay put. The sidechain
    // comes first, so that a kernel reading entries in place of the input
    // list's positions would take it for the signal.
    for (std::size_t m = 0; m < members; ++m) {
        std::vector<NodeInput> entries;
        if (kind.inputs == 2) entries.push_back(NodeInput{side.sidechain[m], 2 * m + 2});
        entries.push_back(NodeInput{side.signal[m], 2 * m + 1});
        side.entries.push_back(std::move(entries));
    }
    return side;
}

void fill_sources(Side& side, std::size_t block) {
    for (std::size_t m = 0; m < side.nodes.size(); ++m) {
        for (SampleBlock& channel : side.signal[m]) {
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                const std::uint64_t frame = block * kBlockFrames + i;
                channel[i] =
                    static_cast<float>(
                        static_cast<int>((frame * 2654435761u + m * 40503u) % 2001u) - 1000) /
                    1000.0f;
            }
            if (m == 6 && block == 4) channel[17] = kInf;
        }
        // A cutoff that changes from block to block; only frame 0 counts.
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            side.sidechain[m][0][i] = 250.0f + 40.0f * static_cast<float>(m) +
                                      90.0f * static_cast<float>((block + m) % 6) +
                                      static_cast<float>(i);
        }
    }
}

// What the graph processor's guard does after a block: a member whose output
// holds a value that is not finite is silenced (zeroed, and not run again).
void guard(Side& side) {
    for (std::size_t m = 0; m < side.nodes.size(); ++m) {
        if (side.silenced[m]) continue;
        for (const SampleBlock& channel : side.outputs[m]) {
            for (float s : channel) {
                if (!std::isfinite(s)) side.silenced[m] = true;
            }
        }
        if (side.silenced[m]) {
            for (SampleBlock& channel : side.outputs[m]) channel.fill(0.0f);
        }
    }
}

void send(Side& side, const FilterKind& kind, std::size_t block) {
    for (auto& [member, message] : kind.messages(block, side.nodes.size())) {
        side.nodes[member]->receive_message(message);
    }
}

void expect_same(const Side& alone, const Side& grouped, std::size_t block) {
    for (std::size_t m = 0; m < alone.nodes.size(); ++m) {
        ASSERT_EQ(alone.silenced[m], grouped.silenced[m]) << "member " << m << ", block " << block;
        for (std::size_t c = 0; c < alone.outputs[m].size(); ++c) {
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                ASSERT_EQ(bits(alone.outputs[m][c][i]), bits(grouped.outputs[m][c][i]))
                    << "member " << m << ", channel " << c << ", block " << block << ", frame " << i
                    << ": " << alone.outputs[m][c][i] << " alone, " << grouped.outputs[m][c][i]
                    << " in lanes";
            }
        }
    }
}

struct LaneCase {
    const FilterKind* kind;
    std::size_t members;
    LaneTarget target;
};

void PrintTo(const LaneCase& c, std::ostream* out) {
    *out << c.kind->name << " x" << c.members
         << (c.target == LaneTarget::avx2 ? " avx2" : " portable");
}

std::string case_name(const ::testing::TestParamInfo<LaneCase>& info) {
    return std::string(info.param.kind->name) + "_" + std::to_string(info.param.members) +
           (info.param.target == LaneTarget::avx2 ? "_avx2" : "_portable");
}

std::vector<LaneCase> lane_cases() {
    std::vector<LaneCase> cases;
    for (const FilterKind& kind : kKinds) {
        for (std::size_t members : {1, 2, 3, 7, 8, 9, 16, 17, 24, 32}) {
            for (LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
                cases.push_back({&kind, members, target});
            }
        }
    }
    return cases;
}

class FilterLanes : public ::testing::TestWithParam<LaneCase> {};

TEST_P(FilterLanes, EveryMemberAsTheNodeAlone) {
    const LaneCase& c = GetParam();
    if (!synthesis::lane_target_available(c.target)) GTEST_SKIP() << "not on this processor";
    const FilterKind& kind = *c.kind;
    Side alone = build(kind, c.members);
    Side grouped = build(kind, c.members);
    const LaneKernel* kernel = grouped.nodes[0]->lane_kernel(NodeShape{kind.inputs, kind.channels});
    ASSERT_NE(kernel, nullptr);

    NodeInputs view;
    std::vector<LaneMember> members;
    for (std::size_t block = 0; block < 12; ++block) {
        fill_sources(alone, block);
        fill_sources(grouped, block);
        send(alone, kind, block);
        send(grouped, kind, block);
        for (std::size_t m = 0; m < c.members; ++m) {
            if (alone.silenced[m]) continue;
            view.show(alone.entries[m]);
            alone.nodes[m]->process_block(view, alone.outputs[m]);
        }
        members.clear();
        for (std::size_t m = 0; m < c.members; ++m) {
            if (grouped.silenced[m]) continue;
            members.push_back(
                LaneMember{grouped.nodes[m].get(), grouped.entries[m], grouped.outputs[m]});
        }
        kernel->run(members, view, c.target);
        guard(alone);
        guard(grouped);
        expect_same(alone, grouped, block);
        if (HasFatalFailure()) return;
    }
    for (std::size_t m = 0; m < c.members; ++m) {
        EXPECT_EQ(kind.state(*alone.nodes[m]), kind.state(*grouped.nodes[m])) << "member " << m;
    }
    if (c.members > 4) {
        EXPECT_TRUE(grouped.silenced[3]) << "the member with a value that is not finite";
        EXPECT_FALSE(grouped.silenced[2]) << "a member beside it";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilterLanes, ::testing::ValuesIn(lane_cases()), case_name);

// The kernels are offered for the forms they filter and no other: a onepole
// with a rate signal computes expf per frame, which has no vector form with
// the library's bits.
TEST(FilterLaneKernels, OfferedForTheFormsTheyFilter) {
    const synthesis::rlpf lowpass(500.0f, 1.0f, 44100, 1.0f, 120.0f);
    const synthesis::rhpf highpass(500.0f, 1.0f, 44100);
    const synthesis::onepole smoother(0.1f);
    for (std::size_t inputs : {1, 2}) {
        EXPECT_NE(lowpass.lane_kernel(NodeShape{inputs, 1}), nullptr) << inputs;
        EXPECT_NE(highpass.lane_kernel(NodeShape{inputs, 1}), nullptr) << inputs;
    }
    EXPECT_NE(smoother.lane_kernel(NodeShape{1, 1}), nullptr);
    EXPECT_EQ(smoother.lane_kernel(NodeShape{2, 1}), nullptr);
    for (std::size_t inputs : {0, 3}) {
        EXPECT_EQ(lowpass.lane_kernel(NodeShape{inputs, 1}), nullptr) << inputs;
        EXPECT_EQ(highpass.lane_kernel(NodeShape{inputs, 1}), nullptr) << inputs;
        EXPECT_EQ(smoother.lane_kernel(NodeShape{inputs, 1}), nullptr) << inputs;
    }
    EXPECT_EQ(lowpass.lane_kernel(NodeShape{1, 0}), nullptr);
    EXPECT_NE(lowpass.lane_kernel(NodeShape{1, 1}), highpass.lane_kernel(NodeShape{1, 1}))
        << "a low-pass and a high-pass never share a group";
}

}  // namespace
}  // namespace nodes1_test
