// The sampler mixes one voice at a time over the block, working out a
// one-channel voice's progress and neighbours for all frames ahead of reading
// the sample. Each case runs it beside the sampler's definition, frame by
// frame with every voice read in list order, and requires both output
// channels to match bit for bit: voices that start and end inside blocks,
// overlap, play at odd speeds and rates, hit the voice cap, outlive a
// change of sample, or are older than the block-wise reading takes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "harness.hpp"
#include "synthesis/block_loop_target.hpp"
#include "synthesis/node/sampling/sample_read.hpp"
#include "synthesis/node/sampling/sampler.hpp"

namespace synthesis {
namespace {

using testing::Harness;

// The sampler frame by frame, as its definition reads.
struct SamplerModel {
    SampleEntry sample;
    std::vector<SamplerVoice> voices = {};
    std::uint64_t clock = 0;

    static float read(const SampleEntry& entry, float g) {
        const std::span<const float> s = entry.samples;
        const std::size_t length = s.size();
        if (g == 0.0f) return s[0];
        if (g == 1.0f) return s[length - 1];
        const float x = g * static_cast<float>(length - 1);
        const auto lo = static_cast<std::size_t>(std::floor(x));
        const auto hi = static_cast<std::size_t>(std::ceil(x));
        const float f = x - std::floor(x);
        return (1.0f - f) * s[hi] + f * s[lo];
    }

    void block(const SampleBlock& trigger, SampleBlock& left, SampleBlock& right) {
        left.fill(0.0f);
        right.fill(0.0f);
        const float ratio = static_cast<float>(sample.sample_rate) / 44100.0f;
        const auto frames = static_cast<float>(sample.samples.size());
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float t = trigger[i];
            if (t > 0.0f && voices.size() < kMaxSamplerVoices) {
                voices.push_back({clock, (frames / t) / ratio});
            }
            std::vector<SamplerVoice> kept;
            for (const SamplerVoice& voice : voices) {
                const float g = static_cast<float>(clock - voice.start) / voice.duration;
                if (g > 1.0f || std::isnan(g)) continue;
                if (g >= 0.0f && !sample.samples.empty()) {
                    const float v = read(sample, g);
                    left[i] += v;
                    right[i] += v;
                }
                kept.push_back(voice);
            }
            voices = kept;
            clock += 1;
        }
    }
};

// A recording-like sample: a decaying tone with a few odd values in it.
std::vector<float> tone(std::size_t frames) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s[i] = std::sin(static_cast<float>(i) * 0.05f) * std::exp(-static_cast<float>(i) * 1e-3f);
    }
    if (frames > 100) {
        s[17] = -0.0f;
        s[18] = 0.0f;
        s[60] = 3.0e30f;
        s[61] = -1.5e-38f;
    }
    return s;
}

struct Case {
    const char* name;
    std::vector<float> data;
    std::uint64_t entry_rate;
    std::size_t blocks;
    std::function<float(std::uint64_t)> trigger;  // per frame since the start
    // Done to the node and the model before the first block.
    std::function<void(sampler&, SamplerModel&)> setup = [](sampler&, SamplerModel&) {};
};

float at(std::uint64_t frame, std::initializer_list<std::pair<std::uint64_t, float>> hits) {
    for (const auto& [when, speed] : hits) {
        if (frame == when) return speed;
    }
    return 0.0f;
}

std::vector<Case> cases() {
    return {
        {"OverlappingSpeeds", tone(3000), 44100, 40,
         [](std::uint64_t f) {
             return at(f, {{0, 1.0f},
                           {5, 2.0f},
                           {127, 0.5f},
                           {128, 1.7f},
                           {700, 0.333f},
                           {1500, 3.0f},
                           {1501, 3.0f},
                           {2900, 1.0f}});
         }},
        {"HalfRateEntry", tone(1000), 22050, 30,
         [](std::uint64_t f) {
             return at(f, {{3, 1.0f}, {400, 1.25f}, {1999, 2.0f}});
         }},
        {"EveryFrameForAWhile", tone(500), 44100, 16,
         [](std::uint64_t f) { return f >= 200 && f < 260 ? 0.75f + 0.01f * (f % 7) : 0.0f; }},
        {"VoiceCap", tone(3000), 44100, 30, [](std::uint64_t f) { return f < 300 ? 1.0f : 0.0f; }},
        {"ExtremeSpeeds", tone(3000), 44100, 20,
         [](std::uint64_t f) {
             return at(f, {{10, 1e6f}, {11, 1e-4f}, {300, 4096.0f}});
         }},
        {"OneFrameSample",
         {0.5f},
         44100,
         4,
         [](std::uint64_t f) {
             return at(f, {{0, 1.0f}, {2, 0.5f}, {130, 0.01f}});
         }},
        {"FourFrames",
         {1.0f, 10.0f, 100.0f, 1000.0f},
         44100,
         3,
         [](std::uint64_t f) {
             return at(f, {{0, 1.0f}, {1, 2.0f}, {126, 1.0f}, {127, 0.9f}});
         }},
        // An entry rate of 0 makes a voice endless, stuck on the first frame.
        {"ZeroRateEntry", tone(300), 0, 4,
         [](std::uint64_t f) {
             return at(f, {{9, 1.0f}});
         }},
        // Voices no trigger makes: durations that are negative, -0, 0 or NaN.
        {"OddDurations", tone(300), 44100, 4,
         [](std::uint64_t f) {
             return at(f, {{0, 2.0f}});
         },
         [](sampler& node, SamplerModel& model) {
             for (const float d :
                  {-5.0f, -0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), -1e-3f, 40.0f}) {
                 node.voices.push_back({0, d});
                 model.voices.push_back({0, d});
             }
         }},
        // A clock far from 0: progress is taken from the voice's age alone.
        {"LateClock", tone(2000), 44100, 20,
         [](std::uint64_t f) {
             return at(f, {{1, 1.0f}});
         },
         [](sampler& node, SamplerModel& model) {
             node.clock = model.clock = std::uint64_t{1} << 40;
         }},
        // A voice older than the block-wise reading takes, still playing.
        {"VeryOldVoice", tone(2000), 44100, 6,
         [](std::uint64_t f) {
             return at(f, {{64, 1.0f}});
         },
         [](sampler& node, SamplerModel& model) {
             node.clock = model.clock = std::uint64_t{1} << 33;
             const SamplerVoice old{node.clock - (std::uint64_t{1} << 31), 3.0e9f};
             node.voices.push_back(old);
             model.voices.push_back(old);
         }},
    };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::uint32_t canonical_bits(float s) {
    return s != s ? 0x7fc00000u : std::bit_cast<std::uint32_t>(s);
}

void expect_same_block(const SampleBlock& got, const SampleBlock& expected, std::size_t block,
                       const char* channel) {
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        ASSERT_EQ(canonical_bits(got[i]), canonical_bits(expected[i]))
            << channel << " block " << block << " frame " << i;
    }
}

class SamplerVoicesTest : public ::testing::TestWithParam<Case> {};

// With each vector target this machine runs: the voices' passes are built
// for each.
TEST_P(SamplerVoicesTest, BothChannelsAsFrameByFrame) {
    const Case& c = GetParam();
    for (const LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
        if (!lane_target_available(target)) continue;
        SCOPED_TRACE(target == LaneTarget::avx2 ? "avx2" : "portable");
        const BlockLoopTargetScope scope(target);
        const SampleEntry entry{c.data, 1, c.entry_rate};
        sampler node = sampler::create(entry, 44100);
        SamplerModel model{entry};
        c.setup(node, model);
        Harness h(2);
        SampleBlock& trigger = h.source(3)[0];
        SampleBlock left, right;
        for (std::size_t block = 0; block < c.blocks; ++block) {
            for (std::size_t i = 0; i < kBlockFrames; ++i) trigger[i] = c.trigger(block * 128 + i);
            h.render(node);
            model.block(trigger, left, right);
            expect_same_block(h.outputs[0], left, block, "left");
            expect_same_block(h.outputs[1], right, block, "right");
            ASSERT_EQ(node.voices.size(), model.voices.size()) << "block " << block;
        }
        EXPECT_EQ(node.clock, model.clock);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, SamplerVoicesTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Voices that play on when the sample changes read the new data from the next
// block, keeping their start and length; an empty sample ends them unheard.
TEST(SamplerVoices, ChangedSampleAsFrameByFrame) {
    const std::vector<float> first = tone(2000);
    std::vector<float> second = tone(700);
    for (float& s : second) s *= -2.0f;
    const std::vector<float> empty;
    const SampleEntry entries[] = {
        {first, 1, 44100}, {second, 1, 44100}, {empty, 1, 44100}, {first, 1, 44100}};
    sampler node = sampler::create(entries[0], 44100);
    SamplerModel model{entries[0]};
    Harness h(2);
    SampleBlock& trigger = h.source(3)[0];
    SampleBlock left, right;
    for (std::size_t block = 0; block < 24; ++block) {
        if (block % 6 == 5) {
            const SampleEntry& next = entries[(block / 6 + 1) % 4];
            node.receive_message(NodeMessage::ParamSample{0, next});
            model.sample = next;
        }
        trigger.fill(0.0f);
        trigger[block % 128] = 1.0f;
        h.render(node);
        model.block(trigger, left, right);
        expect_same_block(h.outputs[0], left, block, "left");
        expect_same_block(h.outputs[1], right, block, "right");
    }
}

}  // namespace
}  // namespace synthesis
