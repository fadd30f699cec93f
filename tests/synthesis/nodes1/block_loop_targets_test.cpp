// Nodes whose block loops are built for each vector target (the gains and
// offsets, the channel sum, the all-pass, noise): rendered with every target this
// machine runs, each against its arithmetic written out plainly, frame by
// frame. Every sample must be the same bits whatever the target (any NaN as
// any other), over inputs with both zeros, infinities, NaNs and subnormals in
// them, mono and stereo, and all-pass rings that wrap inside a block and on
// its edge.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/block_loop_target.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/signal/noise.hpp"
#include "synthesis/node/sum/channel_sum.hpp"

namespace nodes1_test {
namespace {

using synthesis::LaneTarget;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Source `seed`'s sample at `frame`: mostly ordinary values, with the special
// ones at frames that differ from source to source.
float odd_sample(std::uint64_t seed, std::uint64_t frame) {
    const std::uint64_t k = (frame * 2654435761u + seed * 40503u) % 1009u;
    if (k == 3) return -0.0f;
    if (k == 4) return 0.0f;
    if (k == 5) return kInf;
    if (k == 6) return -kInf;
    if (k == 7) return std::numeric_limits<float>::quiet_NaN();
    if (k == 8) return 1e-40f;  // subnormal
    return (static_cast<float>(k) - 504.0f) / 37.0f;
}

Signal source_signal(std::uint64_t seed) {
    return [seed](std::uint64_t frame) { return odd_sample(seed, frame); };
}

std::uint32_t canonical_bits(float s) {
    return s != s ? 0x7fc00000u : std::bit_cast<std::uint32_t>(s);
}

// A source as the case declares it: its index and channel count.
struct Source {
    std::uint64_t index;
    std::size_t channels;
};

// Source s's channel c at the frame being read (a channel the source lacks is
// never asked for).
using FrameSamples = std::function<float(std::size_t s, std::size_t c)>;
// The plain reading of output channel c at one frame; called frame by frame
// and channel by channel, in order, so a model with state may keep it.
using Model = std::function<float(std::size_t c, const FrameSamples& sample)>;

// What a case renders: the node, its sources, and a fresh model of it.
struct Case {
    const char* name;
    std::size_t output_channels;
    std::vector<Source> sources;
    std::function<std::unique_ptr<synthesis::SynthNode>()> make;
    std::function<Model()> model;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

float seeded(std::size_t source, std::size_t channel, std::uint64_t frame) {
    return odd_sample(source * 2 + channel + 1, frame);
}

// A source's channel c, or its channel 0 where it has one channel.
std::size_t channel_of(const Source& s, std::size_t c) { return s.channels == 1 ? 0 : c; }

template <class Node>
Case operand_case(const char* name, std::size_t in_channels, std::size_t out_channels,
                  float operand, float (*op)(float, float)) {
    return {name,
            out_channels,
            {{1, in_channels}},
            [operand] { return std::make_unique<Node>(operand); },
            [op, operand, in_channels] {
                return [op, operand, in_channels](std::size_t c, const FrameSamples& sample) {
                    return op(sample(0, in_channels == 1 ? 0 : c), operand);
                };
            }};
}

template <class Node>
Case signals_case(const char* name, std::size_t a_channels, std::size_t b_channels,
                  float (*op)(float, float)) {
    const std::vector<Source> sources = {{1, a_channels}, {2, b_channels}};
    return {name, 2, sources,
            [] {
                auto node = std::make_unique<Node>(0.0f);
                connect(*node, {1, 2});
                return node;
            },
            [op, sources] {
                return [op, sources](std::size_t c, const FrameSamples& sample) {
                    return op(sample(0, channel_of(sources[0], c)),
                              sample(1, channel_of(sources[1], c)));
                };
            }};
}

float times(float a, float b) { return a * b; }
float plus(float a, float b) { return a + b; }

// A channel sum of sources with the given channel counts: each output channel
// adds, from 0, the sources that have that channel, in the order NodeInputs
// holds them (the rig's: highest index first).
Case sum_case(const char* name, std::size_t out_channels, std::vector<std::size_t> channels) {
    std::vector<Source> sources;
    for (std::size_t s = 0; s < channels.size(); ++s) sources.push_back({s + 1, channels[s]});
    return {name, out_channels, sources, [] { return std::make_unique<synthesis::channel_sum>(); },
            [sources] {
                return [sources](std::size_t c, const FrameSamples& sample) {
                    float total = 0.0f;
                    for (std::size_t s = sources.size(); s-- > 0;) {
                        if (c < sources[s].channels) total += sample(s, c);
                    }
                    return total;
                };
            }};
}

// The one-input all-pass with rings of `ms`: both rings step together, and
// the block runs in stretches that end where they wrap.
Case all_pass_case(const char* name, float ms, float gain) {
    return {name,
            1,
            {{1, 1}},
            [ms, gain] {
                auto node = std::make_unique<synthesis::apfmsgain>(
                    synthesis::apfmsgain::with_delay_ms(synthesis::apfmsgain::create(), ms));
                node->gain = gain;
                connect(*node, {1});
                return node;
            },
            [ms, gain] {
                const auto length = static_cast<std::size_t>((ms / 1000.0f) * 44100.0f);
                auto a = std::make_shared<std::vector<float>>(length, 0.0f);
                auto b = std::make_shared<std::vector<float>>(length, 0.0f);
                auto position = std::make_shared<std::size_t>(0);
                return [a, b, position, gain](std::size_t, const FrameSamples& sample) {
                    const float x = sample(0, 0);
                    const float m = (*a)[*position];
                    (*a)[*position] = x;
                    const float v = (*b)[*position] * gain + (m - gain * x);
                    (*b)[*position] = v;
                    *position = (*position + 1) % a->size();
                    return v;
                };
            }};
}

// Noise: channel c of block b takes the 128 counters after those of the
// block's earlier channels; each value is its counter's hash.
Case noise_case(const char* name, std::uint64_t seed, std::size_t channels) {
    return {name,
            channels,
            {},
            [seed] { return std::make_unique<synthesis::noise>(synthesis::noise::create(seed)); },
            [seed, channels] {
                auto frame = std::make_shared<std::uint64_t>(0);
                return [seed, channels, frame](std::size_t c, const FrameSamples&) {
                    const std::uint64_t f = *frame;
                    if (c + 1 == channels) ++*frame;
                    const std::uint64_t block = f / kBlockFrames;
                    synthesis::HashNoise at{seed + (block * channels + c) * kBlockFrames +
                                            f % kBlockFrames};
                    return static_cast<float>(at.next_value());
                };
            }};
}

std::vector<Case> cases() {
    return {
        operand_case<synthesis::mul>("MulMonoIntoMono", 1, 1, 0.3f, times),
        operand_case<synthesis::mul>("MulMonoIntoStereo", 1, 2, -1.0f, times),
        operand_case<synthesis::mul>("MulStereo", 2, 2, 1e-30f, times),
        operand_case<synthesis::add>("AddMonoIntoStereo", 1, 2, 29.5f, plus),
        operand_case<synthesis::add>("AddStereoNegativeZero", 2, 2, -0.0f, plus),
        signals_case<synthesis::mul>("MulTwoStereoSignals", 2, 2, times),
        signals_case<synthesis::mul>("MulStereoByMono", 2, 1, times),
        signals_case<synthesis::add>("AddMonoToStereo", 1, 2, plus),
        signals_case<synthesis::add>("AddTwoMonoSignals", 1, 1, plus),
        sum_case("SumOfOne", 1, {1}),
        sum_case("SumOfFourMono", 1, {1, 1, 1, 1}),
        sum_case("SumOfSixMixed", 2, {2, 1, 2, 2, 1, 2}),
        sum_case("SumOfNine", 2, {2, 2, 2, 2, 2, 2, 2, 2, 1}),
        all_pass_case("AllPassRingShorterThanABlock", 1.0f, 0.75f),  // 44 samples
        all_pass_case("AllPassRingOfOneBlock", 2.9025f, 0.625f),     // 128
        all_pass_case("AllPassRingOneFrameLonger", 2.93f, 0.5f),     // 129
        all_pass_case("AllPassRingLongerThanABlock", 4.771f, 0.7f),  // 210
        noise_case("NoiseMono", 7, 1),
        // The low 32 bits of the counter wrap within the render.
        noise_case("NoiseStereoAcrossTheCountersWrap", (std::uint64_t{1} << 32) - 1000, 2),
    };
}

class BlockLoopTargetsTest : public ::testing::TestWithParam<Case> {};

TEST_P(BlockLoopTargetsTest, EveryTargetGivesThePlainReadingsBits) {
    const Case& c = GetParam();
    for (const LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
        if (!synthesis::lane_target_available(target)) continue;
        SCOPED_TRACE(target == LaneTarget::avx2 ? "avx2" : "portable");
        const synthesis::BlockLoopTargetScope scope(target);
        const auto node = c.make();
        const auto model = c.model();
        Rig rig(c.output_channels);
        for (std::size_t s = 0; s < c.sources.size(); ++s) {
            std::vector<Signal> channels;
            for (std::size_t ch = 0; ch < c.sources[s].channels; ++ch) {
                channels.push_back(source_signal(s * 2 + ch + 1));
            }
            rig.source(c.sources[s].index, channels);
        }
        const std::size_t blocks = 12;
        const auto out = rig.render(*node, blocks);
        for (std::uint64_t f = 0; f < blocks * kBlockFrames; ++f) {
            const auto sample = [f](std::size_t s, std::size_t ch) { return seeded(s, ch, f); };
            for (std::size_t ch = 0; ch < c.output_channels; ++ch) {
                ASSERT_EQ(canonical_bits(out[ch][f]), canonical_bits(model(ch, sample)))
                    << "channel " << ch << " frame " << f;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Nodes, BlockLoopTargetsTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nodes1_test
