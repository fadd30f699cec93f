// Every lane kernel against its nodes run one by one: groups of many sizes
// (below, at and above the lane width, and its multiples), members with
// different parameters, messages to one member between blocks, members whose
// block the lanes leave to the node; every output bit, with every target the
// machine has. A kind that adds a kernel adds its cases to kCases. The
// filters' kernels have a table of their own beside the filter tests
// (tests/synthesis/nodes1/filter_lanes_test.cpp), which also silences members
// as the guard does and compares every member's state.
#include "synthesis/lane_kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/sum/sum.hpp"

namespace {

using namespace core_test;
using synthesis::LaneKernel;
using synthesis::LaneMember;
using synthesis::LaneTarget;
using synthesis::NodeInput;
using synthesis::NodeShape;
using synthesis::SynthNode;

using Nodes = std::vector<std::unique_ptr<SynthNode>>;

struct KernelCase {
    std::string name;
    NodeShape shape;
    // Member `i` of a group of `size` (parameters differ from member to member).
    std::function<std::unique_ptr<SynthNode>(std::size_t i, std::size_t size)> make;
    // Before block `block`: what the score changes (messages to some members).
    std::function<void(Nodes& nodes, int block)> edit = [](Nodes&, int) {};
    // Source `input` of member `i` in block `block` (for kinds that read).
    std::function<Channels(std::size_t i, std::size_t input, int block)> source = nullptr;
    // The sources keep every sample in [-1, 1], and their entries say so.
    bool bounded_sources = false;
};

constexpr float kRate = 44100.0f;
constexpr int kBlocks = 6;

void send(SynthNode& node, float value) {
    node.receive_message(NodeMessage{NodeMessage::ParamNumber{0, value}});
}

// The index of source `input` of member `i`.
std::uint64_t source_index(std::size_t i, std::size_t input) { return 1000 + i * 8 + input; }

// A node reading two signals in input-list order, as chains connect them.
template <class Node>
std::unique_ptr<SynthNode> two_signal(std::size_t i, float operand) {
    auto node = std::make_unique<Node>(operand);
    for (std::size_t input = 0; input < 2; ++input) {
        node->receive_message(NodeMessage{NodeMessage::InputPush{source_index(i, input)}});
    }
    return node;
}

// Member i's signal in a block: mono, two channels alike, or two that differ.
Channels signal(std::size_t i, int block, std::size_t channels, bool alike) {
    const float offset = static_cast<float>(block) * 0.37f - static_cast<float>(i) * 0.11f;
    Channels out(channels, ramp(0.013f + 0.001f * static_cast<float>(i), offset));
    if (channels == 2 && !alike) out[1] = ramp(-0.007f, offset + 0.5f);
    return out;
}

// Member i's signal in [-1, 1], its ends and both zeros among its samples, on
// `channels` alike channels.
Channels bounded_signal(std::size_t i, int block, std::size_t channels) {
    SampleBlock block_samples;
    for (std::size_t f = 0; f < kBlockFrames; ++f) {
        const float t = static_cast<float>(f + i * 7 + static_cast<std::size_t>(block) * 13);
        block_samples[f] = std::sin(t * 0.21f);
    }
    block_samples[0] = 1.0f;
    block_samples[1] = -1.0f;
    block_samples[2] = -0.0f;
    block_samples[3] = 0.0f;
    block_samples[4] = std::numeric_limits<float>::denorm_min();
    return Channels(channels, block_samples);
}

constexpr float kLargest = std::numeric_limits<float>::max();

const std::vector<KernelCase>& cases() {
    static const std::vector<KernelCase> table = {
        {"sines at their own frequencies",
         {0, 1},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::sin_osc>(55.0f + 97.3f * static_cast<float>(i),
                                                         44100);
         }},
        {"stereo sines, one retuned after each block",
         {0, 2},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::sin_osc>(3000.0f - 41.0f * static_cast<float>(i),
                                                         44100);
         },
         [](Nodes& nodes, int block) {
             if (block > 0) send(*nodes[static_cast<std::size_t>(block) % nodes.size()], 440.0f);
         }},
        {"sines whose phase leaves the range: a negative frequency, one above the rate, NaN",
         {0, 1},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::sin_osc>(100.0f + 10.0f * static_cast<float>(i),
                                                         44100);
         },
         [](Nodes& nodes, int block) {
             const std::size_t last = nodes.size() - 1;
             if (block == 1) send(*nodes[last], -250.0f);
             if (block == 2) send(*nodes[last / 2], 1.5f * kRate);
             if (block == 3) send(*nodes[0], std::numeric_limits<float>::quiet_NaN());
             if (block == 4) {
                 send(*nodes[0], 20.0f);
                 send(*nodes[last], 0.0f);
             }
         }},
        {"sines at the edges: 0 Hz, the sample rate, half of it",
         {0, 1},
         [](std::size_t i, std::size_t) {
             const float edges[] = {0.0f, kRate, kRate / 2.0f, 1.0f, kRate - 1.0f};
             return std::make_unique<synthesis::sin_osc>(edges[i % 5], 44100);
         }},
        {"saws at their own frequencies, one retuned, one out of range",
         {0, 1},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::saw_osc>(110.0f + 3.0f * static_cast<float>(i),
                                                         44100);
         },
         [](Nodes& nodes, int block) {
             if (block == 2) send(*nodes[nodes.size() / 2], 2.5f * kRate);
             if (block == 3) send(*nodes[0], -30.0f);
             if (block == 4) send(*nodes[nodes.size() / 2], 700.0f);
         }},
        {"stereo saws: channel 1 stays as it was",
         {0, 2},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::saw_osc>(static_cast<float>(i) * 1000.0f, 44100);
         }},
        {"gains of a mono signal, one changed between blocks",
         {1, 2},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::mul>(0.01f * static_cast<float>(i + 1));
         },
         [](Nodes& nodes, int block) {
             if (block == 2) send(*nodes.back(), -3.5f);
             if (block == 3) send(*nodes[0], std::numeric_limits<float>::infinity());
         },
         [](std::size_t i, std::size_t, int block) { return signal(i, block, 1, true); }},
        {"gains of signals in [-1, 1], up to the largest float, then not finite",
         {1, 2},
         [](std::size_t i, std::size_t) {
             const float gains[] = {kLargest, -kLargest, 0.001f, -0.0f, 1e-40f, 3.0e38f};
             return std::make_unique<synthesis::mul>(gains[i % 6]);
         },
         [](Nodes& nodes, int block) {
             if (block == 2) send(*nodes.back(), std::numeric_limits<float>::infinity());
             if (block == 3) send(*nodes[0], std::numeric_limits<float>::quiet_NaN());
             if (block == 4) send(*nodes[nodes.size() / 2], -std::numeric_limits<float>::infinity());
         },
         [](std::size_t i, std::size_t, int block) { return bounded_signal(i, block, 1 + i % 2); },
         true},
        {"offsets of signals in [-1, 1], up to the largest float",
         {1, 2},
         [](std::size_t i, std::size_t) {
             const float offsets[] = {kLargest, -kLargest, 0.5f, -0.0f};
             return std::make_unique<synthesis::add>(offsets[i % 4]);
         },
         [](Nodes& nodes, int block) {
             if (block == 3) send(*nodes[0], std::numeric_limits<float>::infinity());
         },
         [](std::size_t i, std::size_t, int block) { return bounded_signal(i, block, 2); },
         true},
        {"offsets of stereo signals whose channels differ",
         {1, 2},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::add>(0.5f - 0.1f * static_cast<float>(i));
         },
         [](Nodes& nodes, int block) {
             if (block == 1) send(*nodes[nodes.size() / 2], 1e30f);
         },
         [](std::size_t i, std::size_t, int block) { return signal(i, block, 2, false); }},
        {"offsets of stereo signals whose channels are alike",
         {1, 2},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::add>(-0.25f * static_cast<float>(i));
         },
         nullptr,
         [](std::size_t i, std::size_t, int block) { return signal(i, block, 2, true); }},
        {"mono gains of stereo signals",
         {1, 1},
         [](std::size_t i, std::size_t) {
             return std::make_unique<synthesis::mul>(2.0f + static_cast<float>(i));
         },
         nullptr,
         [](std::size_t i, std::size_t, int block) { return signal(i, block, 2, false); }},
        {"products of two signals, one mono",
         {2, 2},
         [](std::size_t i, std::size_t) { return two_signal<synthesis::mul>(i, 9.0f); },
         nullptr,
         [](std::size_t i, std::size_t input, int block) {
             return signal(i, block + static_cast<int>(input), input == 0 ? 2 : 1, false);
         }},
        {"sums of two stereo signals",
         {2, 2},
         [](std::size_t i, std::size_t) { return two_signal<synthesis::add>(i, 9.0f); },
         nullptr,
         [](std::size_t i, std::size_t input, int block) {
             return signal(i + input, block, 2, input == 1);
         }},
    };
    return table;
}

struct Group {
    Nodes nodes;
    std::vector<Channels> outputs;
};

// Outputs start with samples of their own, so that a channel a node leaves
// as it was is compared too.
Group make_group(const KernelCase& c, std::size_t size) {
    Group group;
    for (std::size_t i = 0; i < size; ++i) {
        group.nodes.push_back(c.make(i, size));
        group.outputs.emplace_back(c.shape.channels, ramp(0.001f, -0.5f + static_cast<float>(i)));
    }
    return group;
}

// The index of first frame that differs bit for bit, or -1.
int first_difference(const SampleBlock& a, const SampleBlock& b) {
    for (std::size_t f = 0; f < kBlockFrames; ++f) {
        if (std::memcmp(&a[f], &b[f], sizeof(float)) != 0) return static_cast<int>(f);
    }
    return -1;
}

void check_case(const KernelCase& c, std::size_t size, LaneTarget target) {
    Group lanes = make_group(c, size);
    Group alone = make_group(c, size);
    const LaneKernel* kernel = lanes.nodes[0]->lane_kernel(c.shape);
    ASSERT_NE(kernel, nullptr);
    std::vector<Channels> sources(size * c.shape.input_count);
    // Each source's channel mark, as the processor notes it after its block.
    std::vector<std::uint8_t> marks(sources.size());
    std::vector<std::vector<NodeInput>> entries(size);
    NodeInputs view;
    for (int block = 0; block < kBlocks; ++block) {
        if (c.edit) {
            c.edit(lanes.nodes, block);
            c.edit(alone.nodes, block);
        }
        for (std::size_t i = 0; i < size; ++i) {
            entries[i].clear();
            for (std::size_t k = 0; k < c.shape.input_count; ++k) {
                const std::size_t at = i * c.shape.input_count + k;
                sources[at] = c.source(i, k, block);
                marks[at] = synthesis::channels_alike(sources[at]) ? 1 : 0;
                entries[i].push_back(
                    NodeInput{sources[at], source_index(i, k), &marks[at], c.bounded_sources});
            }
        }
        std::vector<LaneMember> members;
        for (std::size_t i = 0; i < size; ++i) {
            members.push_back(LaneMember{lanes.nodes[i].get(), entries[i], lanes.outputs[i]});
        }
        kernel->run(members, view, target);
        for (std::size_t i = 0; i < size; ++i) {
            view.show(entries[i]);
            alone.nodes[i]->process_block(view, alone.outputs[i]);
        }
        // A kernel that spares its members the guard's scan, or the channel
        // comparison, must mean it; one whose readers rely on its bounds too.
        for (std::size_t i = 0; i < size; ++i) {
            synthesis::MemberFacts known{kernel->finite_outputs, false};
            if (kernel->facts != nullptr) {
                const synthesis::MemberFacts facts =
                    kernel->facts(LaneMember{lanes.nodes[i].get(), entries[i], lanes.outputs[i]});
                known = synthesis::MemberFacts{known.finite || facts.finite, facts.alike};
            }
            for (const SampleBlock& channel : lanes.outputs[i]) {
                for (const float sample : channel) {
                    if (known.finite) {
                        ASSERT_TRUE(std::isfinite(sample)) << "member " << i;
                    }
                    if (kernel->bounded_outputs) {
                        ASSERT_LE(std::fabs(sample), 1.0f) << "member " << i;
                    }
                }
            }
            if (known.alike) {
                for (std::size_t ch = 1; ch < lanes.outputs[i].size(); ++ch) {
                    ASSERT_EQ(first_difference(lanes.outputs[i][ch], lanes.outputs[i][0]), -1)
                        << "member " << i << ", channel " << ch;
                }
            }
        }
        for (std::size_t i = 0; i < size; ++i) {
            for (std::size_t ch = 0; ch < c.shape.channels; ++ch) {
                const int frame = first_difference(lanes.outputs[i][ch], alone.outputs[i][ch]);
                ASSERT_EQ(frame, -1)
                    << "block " << block << ", member " << i << ", channel " << ch << ": "
                    << lanes.outputs[i][ch][static_cast<std::size_t>(frame)] << " in lanes, "
                    << alone.outputs[i][ch][static_cast<std::size_t>(frame)] << " alone";
            }
        }
    }
}

TEST(LaneKernels, EveryGroupRendersWhatItsNodesRenderAlone) {
    const std::size_t sizes[] = {1, 2, 3, 7, 8, 9, 16, 17, 24, 40};
    for (const LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
        if (!synthesis::lane_target_available(target)) continue;
        SCOPED_TRACE(target == LaneTarget::avx2 ? "avx2" : "portable");
        for (const KernelCase& c : cases()) {
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(c.name + ", " + std::to_string(size) + " members");
                check_case(c, size, target);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// The mix's kernel against its process_block: its entries added a stretch at a
// time (as a chain of groups hands them over) must give every bit that adding
// them all at once gives, whatever the stretches, for mono inputs, inputs
// whose channels are alike (marked or not), inputs whose channels differ,
// inputs without blocks and signed zeros.
struct MixInputs {
    std::vector<Channels> sources;
    std::vector<std::uint8_t> marks;
    std::vector<NodeInput> entries;
};

enum class MixForm { mono, alike, unmarked_alike, one_differs, some_empty };

MixInputs mix_inputs(std::size_t count, MixForm form, int block) {
    MixInputs in;
    in.sources.resize(count);
    in.marks.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool mono = form == MixForm::mono || (form == MixForm::one_differs && i % 3 == 1);
        const bool empty = form == MixForm::some_empty && i % 4 == 2;
        if (!empty) in.sources[i] = signal(i, block, mono ? 1 : 2, true);
        if (form == MixForm::one_differs && i == count / 2) {
            in.sources[i] = signal(i, block, 2, false);
        }
        // Signed zeros: 0 + -0 is 0, so a total that starts at 0 must add them.
        if (!in.sources[i].empty() && i % 5 == 0) {
            for (SampleBlock& channel : in.sources[i]) channel[3] = -0.0f;
        }
        in.marks[i] = synthesis::channels_alike(in.sources[i]) ? 1 : 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* mark = form == MixForm::unmarked_alike ? nullptr : &in.marks[i];
        in.entries.push_back(NodeInput{in.sources[i], source_index(i, 0), mark});
    }
    return in;
}

// The mix as a musician reads it, one frame and one entry after another from
// 0: channel c of each entry (its channel 0 if it has no channel c), or
// channel 0 of each on every channel where all the entries' marks say alike.
Channels mix_frame_by_frame(const std::vector<NodeInput>& entries, std::size_t channels) {
    const bool uniform = std::all_of(entries.begin(), entries.end(),
                                     [](const NodeInput& entry) { return entry.uniform(); });
    Channels out(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t f = 0; f < kBlockFrames; ++f) {
            float total = 0.0f;
            for (const NodeInput& entry : entries) {
                if (entry.blocks.empty()) continue;
                const std::size_t from = !uniform && c < entry.blocks.size() ? c : 0;
                total += entry.blocks[from][f];
            }
            out[c][f] = total;
        }
    }
    return out;
}

TEST(LaneKernels, TheMixAddsItsEntriesAStretchAtATimeAsItAddsThemAtOnce) {
    const synthesis::sum mix;
    const synthesis::MixKernel* kernel = mix.mix_kernel({2, 2});
    ASSERT_NE(kernel, nullptr);
    const MixForm forms[] = {MixForm::mono, MixForm::alike, MixForm::unmarked_alike,
                             MixForm::one_differs, MixForm::some_empty};
    const std::size_t counts[] = {0, 1, 2, 3, 7, 8, 9, 16, 17, 24, 40};
    const std::size_t stretches[] = {1, 3, 8, 16};
    for (const MixForm form : forms) {
        for (const std::size_t count : counts) {
            for (const std::size_t stretch : stretches) {
                for (const std::size_t channels : {std::size_t{1}, std::size_t{2}}) {
                    SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + ", " +
                                 std::to_string(count) + " entries, stretches of " +
                                 std::to_string(stretch) + ", " + std::to_string(channels) +
                                 " channels");
                    const MixInputs in = mix_inputs(count, form, 1);
                    Channels at_once(channels, ramp(0.5f));
                    Channels in_stretches(channels, ramp(-0.25f));
                    NodeInputs view;
                    view.show(in.entries);
                    synthesis::sum alone;
                    alone.process_block(view, at_once);
                    const std::span<const NodeInput> entries(in.entries);
                    kernel->begin(in_stretches);
                    for (std::size_t from = 0; from < count; from += stretch) {
                        kernel->add(entries.subspan(from, std::min(stretch, count - from)),
                                    in_stretches);
                    }
                    kernel->finish(entries, in_stretches);
                    const Channels expected = mix_frame_by_frame(in.entries, channels);
                    for (std::size_t ch = 0; ch < channels; ++ch) {
                        ASSERT_EQ(first_difference(at_once[ch], expected[ch]), -1)
                            << "channel " << ch << " alone";
                        ASSERT_EQ(first_difference(in_stretches[ch], expected[ch]), -1)
                            << "channel " << ch << " in stretches";
                    }
                }
            }
        }
    }
}

TEST(LaneKernels, TheChosenTargetIsAvailable) {
    EXPECT_TRUE(synthesis::lane_target_available(LaneTarget::portable));
    EXPECT_TRUE(synthesis::lane_target_available(synthesis::chosen_lane_target()));
}

TEST(LaneKernels, OnlyTheFormsAKernelCoversAreOffered) {
    const synthesis::sin_osc sine(440.0f, 44100);
    const synthesis::saw_osc saw(440.0f, 44100);
    for (const SynthNode* node :
         {static_cast<const SynthNode*>(&sine), static_cast<const SynthNode*>(&saw)}) {
        EXPECT_NE(node->lane_kernel({0, 1}), nullptr);
        EXPECT_NE(node->lane_kernel({0, 2}), nullptr);
        EXPECT_EQ(node->lane_kernel({1, 1}), nullptr);  // modulated: runs alone
    }
    // The saw writes channel 0 alone whatever its channels; the sine copies it
    // onto the others, so a mono sine's kernel stores less.
    EXPECT_EQ(saw.lane_kernel({0, 1}), saw.lane_kernel({0, 2}));
    EXPECT_NE(sine.lane_kernel({0, 1}), sine.lane_kernel({0, 2}));
    EXPECT_NE(sine.lane_kernel({0, 1}), saw.lane_kernel({0, 1}));
}

}  // namespace
