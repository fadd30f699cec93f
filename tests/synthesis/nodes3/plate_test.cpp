// The plate reverb: its network as built (nodes, settings, tags, connections
// and the input lists they make), its impulse response, the dry/wet mix and
// its input selection.
#include "synthesis/node/effect/plate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/delay/delayn.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/sum/balance.hpp"
#include "synthesis/node/sum/channel_sum.hpp"
#include "synthesis/node/sum/pass.hpp"
#include "synthesis/node/sum/sum.hpp"
#include "voice_rig.hpp"

namespace {

using namespace nodes3_test;
using namespace synthesis;

// Finds a slot of the reverb's inner network by index and downcasts its node. Null means either
// that there is no slot or that the node is of another class, so the same call also checks a
// node's kind.
template <class Class>
Class* node_as(plate& reverb, std::uint32_t index) {
    NodeSlot* slot = reverb.compound.inner.slot(index);
    return slot == nullptr ? nullptr : dynamic_cast<Class*>(slot->node.get());
}

// Checks the built network node by node in index order: 50 nodes, a sum as destination at 0, the
// compound's input node at 1, and an input list that starts empty.
TEST(PlateNetwork, NodesAndSettingsInBuildOrder) {
    plate reverb = plate::create(0.4f);
    SynthContext& inner = reverb.compound.inner;
    ASSERT_EQ(inner.graph.node_count(), 50u);  // the destination and 49 nodes
    EXPECT_NE(node_as<sum>(reverb, 0), nullptr);
    EXPECT_EQ(inner.destination, 0u);
    EXPECT_EQ(reverb.compound.input_node, 1u);
    EXPECT_TRUE(reverb.compound.input_list.empty());

    // Kinds: pass, onepole (a, b), delayms (samples), apf (ring length, gain),
    // add / mul (operand), sin (frequency), delayn (samples), csum, balance.
    struct Row {
        // first and second hold the settings named for the kind in the comment above; kinds with
        // fewer settings leave the rest at 0.
        std::uint32_t index;
        std::string kind;
        double first = 0, second = 0;
    };
    // Each onepole pair sums to 1 (0.98770088 + 0.012299095), and the pre-delay's 2205 samples are
    // 50 ms at 44100. The mul nodes 40 and 42 hold 0.4 and 1 - 0.4, matching the mix the plate was
    // created with.
    const std::vector<Row> rows = {
        {1, "pass"},
        {2, "onepole", 0.98770088, 0.012299095},
        {3, "delayms", 2205},
        {4, "apf", 210, 0.75},
        {5, "apf", 158, 0.75},
        {6, "apf", 560, 0.625},
        {7, "apf", 410, 0.625},
        {8, "add", 0.0},
        {9, "apf", 4410, 0.7},
        {10, "sin", 0.1},
        {11, "mul", 5.5},
        {12, "add", 29.5},
        {13, "delayn", 394},
        {14, "delayn", 2800},
        {15, "delayn", 1204},
        {16, "delayn", 2000},
        {17, "onepole", 0.46651191, 0.53348809},
        {18, "apf", 334, 0.5},
        {19, "apf", 1577, 0.5},
        {20, "apf", 4410, 0.5},
        {21, "delayn", 179},
        {22, "delayn", 2679},
        {23, "delayn", 3500},
        {24, "mul", 0.3},
        {25, "apf", 1323, 0.7},
        {26, "delayn", 522},
        {27, "delayn", 2400},
        {28, "delayn", 2400},
        {29, "onepole", 0.46651191, 0.53348809},
        {30, "apf", 273, 0.7},
        {31, "apf", 1539, 0.7},
        {32, "apf", 899, 0.7},
        {33, "delayn", 1578},
        {34, "delayn", 2378},
        {35, "delayn", 2500},
        {36, "mul", 0.3},
        {37, "csum"},
        {38, "mul", -1.0},
        {39, "csum"},
        {40, "mul", 0.4},
        {41, "csum"},
        {42, "mul", 0.6},
        {43, "csum"},
        {44, "mul", -1.0},
        {45, "csum"},
        {46, "mul", 0.4},
        {47, "csum"},
        {48, "mul", 0.6},
        {49, "balance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("node " + std::to_string(row.index) + " " + row.kind);
        const NodeSlot* slot = inner.slot(row.index);
        ASSERT_NE(slot, nullptr);
        // balance, the last node, is the only one with two output channels.
        EXPECT_EQ(slot->outputs.size(), row.kind == "balance" ? 2u : 1u);
        if (row.kind == "pass") {
            EXPECT_NE(node_as<pass>(reverb, row.index), nullptr);
        } else if (row.kind == "csum") {
            EXPECT_NE(node_as<channel_sum>(reverb, row.index), nullptr);
        } else if (row.kind == "balance") {
            EXPECT_NE(node_as<balance>(reverb, row.index), nullptr);
        } else if (row.kind == "onepole") {
            const onepole* node = node_as<onepole>(reverb, row.index);
            ASSERT_NE(node, nullptr);
            EXPECT_NEAR(node->a, row.first, 1e-7);
            EXPECT_NEAR(node->b, row.second, 1e-7);
        } else if (row.kind == "delayms") {
            const delayms* node = node_as<delayms>(reverb, row.index);
            ASSERT_NE(node, nullptr);
            // delayms holds its delay as d samples along with two rings; only the first ring's
            // length is checked against d.
            EXPECT_EQ(node->d, std::uint64_t(row.first));
            ASSERT_EQ(node->rings.size(), 2u);
            EXPECT_EQ(node->rings[0].length(), std::size_t(row.first));
        } else if (row.kind == "apf") {
            const apfmsgain* node = node_as<apfmsgain>(reverb, row.index);
            ASSERT_NE(node, nullptr);
            // Both rings of an all-pass share one length.
            EXPECT_EQ(node->ring_a.length(), std::size_t(row.first));
            EXPECT_EQ(node->ring_b.length(), std::size_t(row.first));
            EXPECT_FLOAT_EQ(node->gain, float(row.second));
        } else if (row.kind == "add") {
            ASSERT_NE(node_as<add>(reverb, row.index), nullptr);
            EXPECT_FLOAT_EQ(node_as<add>(reverb, row.index)->operand, float(row.first));
        } else if (row.kind == "mul") {
            ASSERT_NE(node_as<mul>(reverb, row.index), nullptr);
            EXPECT_FLOAT_EQ(node_as<mul>(reverb, row.index)->operand, float(row.first));
        } else if (row.kind == "sin") {
            ASSERT_NE(node_as<sin_osc>(reverb, row.index), nullptr);
            EXPECT_FLOAT_EQ(node_as<sin_osc>(reverb, row.index)->frequency, float(row.first));
        } else if (row.kind == "delayn") {
            ASSERT_NE(node_as<delayn>(reverb, row.index), nullptr);
            EXPECT_EQ(node_as<delayn>(reverb, row.index)->n, std::uint64_t(row.first));
        }
    }
    // The mix tags point at the gain nodes of each side: 40 and 46 are wet, 42 and 48 are dry.
    EXPECT_EQ(inner.tags,
              (ParamTagMap{{"mix1", 40}, {"mixdiff1", 42}, {"mix2", 46}, {"mixdiff2", 48}}));
}

using Edge = std::pair<std::uint32_t, std::uint32_t>;

// Every edge of the network in the order it is made.
std::vector<Edge> expected_edges() {
    // chain adds one edge for each neighbour pair, so n nodes give n - 1 edges in list order. The
    // order matters because a node's input list grows in the order its edges are made.
    std::vector<Edge> edges;
    const auto chain = [&](std::vector<std::uint32_t> nodes) {
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            edges.emplace_back(nodes[i], nodes[i + 1]);
    };
    // Node 8 gets 7 here but gets 36 only at the end of the tank, so its list reads 7 then 36.
    chain({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The modulator chain 10, 11, 12 feeds 9 here and 20 later, so the edges 10 to 11 and 11 to 12
    // are each made twice.
    chain({10, 11, 12, 9});
    chain({9, 13, 14, 15});
    chain({16, 17, 18});
    chain({15, 16});
    chain({18, 19, 20});
    chain({10, 11, 12, 20});
    chain({20, 21, 22, 23, 24});
    chain({24, 25, 26, 27, 28, 29, 30});
    chain({30, 31, 32, 33, 34, 35, 36, 8});
    // Left side: four taps are summed in 37, inverted by 38, and then summed with three more taps
    // in 39.
    for (std::uint32_t tap : {19, 27, 30, 33}) edges.emplace_back(tap, 37);
    edges.emplace_back(37, 38);
    for (std::uint32_t tap : {13, 14, 22, 38}) edges.emplace_back(tap, 39);
    // The dry path from 1 through 42 is wired before the wet path through 39 and 40, so 41 lists
    // 42 first.
    chain({1, 42, 41});
    chain({39, 40, 41});
    for (std::uint32_t tap : {31, 14, 18, 21}) edges.emplace_back(tap, 43);
    edges.emplace_back(43, 44);
    for (std::uint32_t tap : {26, 27, 34, 44}) edges.emplace_back(tap, 45);
    chain({1, 48, 47});
    chain({45, 46, 47});
    // The balance node takes the left result 41 and the right result 47 and feeds the destination.
    edges.emplace_back(41, 49);
    edges.emplace_back(47, 49);
    edges.emplace_back(49, 0);
    return edges;
}

// Tries each class that keeps an input list until one of them matches.
const InputList* input_list_of(plate& reverb, std::uint32_t index) {
    if (auto* n = node_as<onepole>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<delayms>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<apfmsgain>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<add>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<mul>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<sin_osc>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<delayn>(reverb, index)) return &n->input_list;
    if (auto* n = node_as<balance>(reverb, index)) return &n->input_list;
    return nullptr;  // pass, channel_sum and sum keep no list
}

// Every edge must sit at its expected index, and collecting sources per target in that same order
// must reproduce each node's own input list, which shows that lists follow connection order.
TEST(PlateNetwork, ConnectionsInOrderAndTheInputListsTheyMake) {
    plate reverb = plate::create(0.5f);
    const SynthGraph& graph = reverb.compound.inner.graph;
    const std::vector<Edge> expected = expected_edges();
    ASSERT_EQ(graph.edge_count(), expected.size());
    std::map<std::uint32_t, InputList> lists;
    for (std::uint32_t e = 0; e < expected.size(); ++e) {
        const auto edge = graph.edge(e);
        ASSERT_TRUE(edge.has_value());
        EXPECT_EQ(Edge(edge->source, edge->target), expected[e]) << "edge " << e;
        // operator[] starts an empty list the first time a target is seen.
        lists[expected[e].second].push_back(expected[e].first);
    }
    // Nodes whose classes keep no list return null and are skipped.
    for (std::uint32_t index = 1; index <= 49; ++index) {
        if (const InputList* list = input_list_of(reverb, index)) {
            EXPECT_EQ(*list, lists[index]) << "node " << index;
        }
    }
    // The roles that follow: the loop input adds feedback B as its sidechain,
    // both swept all-passes take the modulation centre as theirs, and the
    // modulator's operators list their one source twice.
    EXPECT_EQ(*input_list_of(reverb, 8), (InputList{7, 36}));
    // The swept all-passes 9 and 20 both take 12 as their second input.
    EXPECT_EQ(*input_list_of(reverb, 9), (InputList{8, 12}));
    EXPECT_EQ(*input_list_of(reverb, 20), (InputList{19, 12}));
    // Node 12 lists 11 twice because both modulator chains make the edge from 11 to 12.
    EXPECT_EQ(*input_list_of(reverb, 12), (InputList{11, 11}));
}

// Renders `blocks` blocks of `signal` through a plate with mix `mix`.
Channels render(float mix, std::size_t blocks, const Signal& signal) {
    // Each call builds a fresh plate, so renders at different mixes start from the same state.
    plate reverb = plate::create(mix);
    Rig rig(reverb);
    rig.run(blocks, signal);
    return rig.out;
}

TEST(PlateResponse, ImpulseIsSilentThroughThePreDelayThenDecays) {
    // Mix 1 leaves only the wet signal, which is fed one impulse of 1 at frame 0.
    plate reverb = plate::create(1.0f);
    Rig rig(reverb);
    // Records the outputs of the inner delays 13 and 14 alongside the plate's output.
    rig.record(reverb.compound.inner, 13);  // delay A1
    rig.record(reverb.compound.inner, 14);  // delay A2
    const std::size_t seconds = 8;
    // Eight seconds of blocks, long enough for the tail to die out.
    rig.run(seconds * kRate / kBlockFrames, triggers({{0, 1.0f}}));
    const std::vector<float>& left = rig.out.left;
    const std::vector<float>& right = rig.out.right;

    // Nothing before the 50 ms pre-delay (2205 frames); the left taps start
    // with A1 (394 more), the right ones with A2, which reads A1 one block
    // late where the walk enters the tank's cycle.
    EXPECT_EQ(first_sounding(left), 2205 + 394);
    EXPECT_EQ(first_sounding(rig.recorded(13)), 2205 + 394);
    // Left side: 2205 + 394 = 2599. Right side: 2599 + 2800 + 128 = 5527, where the extra 128 is
    // one block.
    EXPECT_EQ(first_sounding(rig.recorded(14)), 2205 + 394 + 2800 + 128);
    EXPECT_EQ(first_sounding(right), 2205 + 394 + 2800 + 128);

    // The tail falls window by window, and the two sides differ.
    double previous = rms(left, 2205, kRate / 2);
    // Uses half-second windows up to 4 s; each window's left and right rms are summed, and the sum
    // must be lower than the window before it. The first baseline is the left side alone, from
    // frame 2205 to 0.5 s.
    for (std::size_t from = kRate / 2; from + kRate / 2 <= 4 * kRate; from += kRate / 2) {
        const double now = rms(left, from, from + kRate / 2) + rms(right, from, from + kRate / 2);
        EXPECT_LT(now, previous) << "window at " << from;
        previous = now;
    }
    // From frame 6000 to 1 s, the left side must still carry sound above 1e-4 rms.
    EXPECT_GT(rms(left, 6000, kRate), 1e-4);
    EXPECT_NE(std::vector<float>(left.begin(), left.begin() + kRate),
              std::vector<float>(right.begin(), right.begin() + kRate));
    // Silence in gives silence out once the tail has died.
    EXPECT_LT(peak(left, (seconds - 1) * kRate, seconds * kRate), 1e-6f);
    EXPECT_LT(peak(right, (seconds - 1) * kRate, seconds * kRate), 1e-6f);
}

// Mix 0 must reproduce the input exactly on both sides, and mix 1 must differ between the sides.
// Each mix m in between must equal (1 - m) * input + m * wet within 2e-5, so 0.25 gives 0.75 dry
// plus 0.25 wet.
TEST(PlateResponse, DryIsScaledByOneMinusMixAndWetByMix) {
    const std::size_t blocks = 400;
    const Channels dry_only = render(0.0f, blocks, wobble());
    const Channels wet_only = render(1.0f, blocks, wobble());
    // m = 0: the input itself on both channels.
    std::vector<float> input(blocks * kBlockFrames);
    // The expected input is wobble sampled at every frame index of the run.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = wobble()(i);
    EXPECT_EQ(dry_only.left, input);
    EXPECT_EQ(dry_only.right, input);
    EXPECT_NE(wet_only.left, wet_only.right);

    for (const float mix : {0.25f, 0.7f}) {
        SCOPED_TRACE(mix);
        const Channels mixed = render(mix, blocks, wobble());
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_NEAR(mixed.left[i], (1.0f - mix) * input[i] + mix * wet_only.left[i], 2e-5f)
                << "left frame " << i;
            ASSERT_NEAR(mixed.right[i], (1.0f - mix) * input[i] + mix * wet_only.right[i], 2e-5f)
                << "right frame " << i;
        }
    }
}

// A number at position 0 sets the wet gains 40 and 46 to m and the dry gains 42 and 48 to 1 - m.
// Position 1, a tempo change and text all leave the 0.6 and 0.4 set by create(0.6).
TEST(PlateMessages, MixSetsTheFourGainsAndOtherMessagesChangeNothing) {
    struct Case {
        NodeMessage message;
        float wet, dry;
    };
    const std::vector<Case> cases = {
        {NodeMessage::ParamNumber{0, 0.25f}, 0.25f, 0.75f},
        {NodeMessage::ParamNumber{0, 1.0f}, 1.0f, 0.0f},
        {NodeMessage::ParamNumber{1, 0.25f}, 0.6f, 0.4f},
        {NodeMessage::TempoChange{90.0f}, 0.6f, 0.4f},
        {NodeMessage::ParamText{0, "0.1"}, 0.6f, 0.4f},
    };
    for (const Case& c : cases) {
        // The case index comes from the pointer difference.
        SCOPED_TRACE(&c - cases.data());
        plate reverb = plate::create(0.6f);
        reverb.receive_message(c.message);
        EXPECT_FLOAT_EQ(node_as<mul>(reverb, 40)->operand, c.wet);
        EXPECT_FLOAT_EQ(node_as<mul>(reverb, 46)->operand, c.wet);
        EXPECT_FLOAT_EQ(node_as<mul>(reverb, 42)->operand, c.dry);
        EXPECT_FLOAT_EQ(node_as<mul>(reverb, 48)->operand, c.dry);
    }

    // A mix received later sounds like the same mix given at construction.
    plate changed = plate::create(0.9f);
    // After the mix changes from 0.9 to 0.3, the output must match a plate created with 0.3 sample
    // for sample.
    changed.receive_message(NodeMessage::ParamNumber{0, 0.3f});
    Rig rig(changed);
    rig.run(100, wobble());
    EXPECT_EQ(rig.out.left, render(0.3f, 100, wobble()).left);

    // A tag the network lacks drops that part of the message.
    plate untagged = plate::create(0.6f);
    // With mix2 removed, 46 keeps its 0.6 while 48 still gets 1 - 0.2 = 0.8, so each tag is looked
    // up on its own.
    untagged.compound.inner.tags.erase("mix2");
    untagged.receive_message(NodeMessage::ParamNumber{0, 0.2f});
    EXPECT_FLOAT_EQ(node_as<mul>(untagged, 40)->operand, 0.2f);
    EXPECT_FLOAT_EQ(node_as<mul>(untagged, 46)->operand, 0.6f);
    EXPECT_FLOAT_EQ(node_as<mul>(untagged, 48)->operand, 0.8f);
}

// Checks which source feeds the tank and what comes out when none does.
TEST(PlateInputs, PositionZeroFeedsTheTankAndNoInputIsSilence) {
    const Channels reference = render(0.5f, 60, wobble());

    // Several sources: the one at position 0 of the input list.
    plate several = plate::create(0.5f);
    Rig several_rig(several, 7);
    // Pushing source 8 after the existing one leaves the output equal to the reference, so only
    // position 0 of the list is read.
    several.receive_message(NodeMessage::InputPush{8});
    several_rig.run(60, wobble(), 3);
    EXPECT_EQ(several_rig.out.left, reference.left);

    // Position 0 names a source that is gone and one other source feeds it.
    plate stale = plate::create(0.5f);
    // Even with 99 at position 0, the output still matches the reference.
    stale.receive_message(NodeMessage::InputPush{99});
    Rig stale_rig(stale, 7, false);
    stale_rig.run(60, wobble());
    EXPECT_EQ(stale_rig.out.left, reference.left);

    // Nothing feeds a new plate (first node of a chain): silence.
    plate unfed = plate::create(0.5f);
    // With no source at all, every frame of both sides is exactly 0.
    Rig unfed_rig(unfed, 7, false);
    unfed_rig.run(60, wobble(), 0);
    EXPECT_EQ(peak(unfed_rig.out.left, 0, unfed_rig.out.left.size()), 0.0f);
    EXPECT_EQ(peak(unfed_rig.out.right, 0, unfed_rig.out.right.size()), 0.0f);

    // Losing the input after sound: the tail rings on and dies away instead
    // of one block repeating.
    plate orphan = plate::create(1.0f);
    Rig orphan_rig(orphan);
    orphan_rig.run(100, wobble());
    // After 100 blocks of sound, the input is dropped for two blocks; the last block must differ
    // from the one before it and still peak above 1e-3.
    orphan_rig.run(2, wobble(), 0);
    const std::size_t end = orphan_rig.out.left.size();
    EXPECT_NE(std::vector<float>(orphan_rig.out.left.end() - 128, orphan_rig.out.left.end()),
              std::vector<float>(orphan_rig.out.left.end() - 256, orphan_rig.out.left.end() - 128));
    EXPECT_GT(peak(orphan_rig.out.left, end - 256, end), 1e-3f);
    // Ten more seconds without input must bring the last second below 1e-6.
    orphan_rig.run(10 * kRate / kBlockFrames, wobble(), 0);
    EXPECT_LT(
        peak(orphan_rig.out.left, orphan_rig.out.left.size() - kRate, orphan_rig.out.left.size()),
        1e-6f);

    // InputClear empties the list.
    orphan.receive_message(NodeMessage::InputClear{});
    EXPECT_TRUE(orphan.compound.input_list.empty());
}

}  // namespace
