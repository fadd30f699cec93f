// The quick finite check the graph's guard runs after every node: every
// kernel this processor has gives the expected answer, the portable kernel's.
#include "synthesis/finite_scan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/node_inputs.hpp"

namespace {

using core_test::filled;
using core_test::ramp;
using synthesis::LaneTarget;
using synthesis::kBlockFrames;
using synthesis::SampleBlock;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

std::vector<LaneTarget> available_kernels() {
    std::vector<LaneTarget> kernels;
    for (const LaneTarget k : {LaneTarget::portable, LaneTarget::avx2, LaneTarget::avx512}) {
        if (synthesis::lane_target_available(k)) kernels.push_back(k);
    }
    return kernels;
}

TEST(FiniteScan, ThePortableKernelIsAlwaysThereAndTheChosenOneIsAvailable) {
    EXPECT_TRUE(synthesis::lane_target_available(LaneTarget::portable));
    EXPECT_TRUE(synthesis::lane_target_available(synthesis::chosen_lane_target()));
}

struct Case {
    std::string name;
    std::vector<SampleBlock> blocks;
    bool finite;
};

// A block of small finite samples with `value` at one frame.
SampleBlock with_sample_at(std::size_t frame, float value) {
    SampleBlock block = ramp(0.001f, -0.05f);
    block[frame] = value;
    return block;
}

std::vector<Case> cases() {
    std::vector<Case> list = {
        {"no blocks", {}, true},
        {"silence", {filled(0.0f), filled(0.0f)}, true},
        {"a ramp on three channels", {ramp(0.25f, -16.0f), ramp(-0.5f), ramp(1e30f, 1e30f)}, true},
        // A frame's sample goes into one lane of one partial sum: the largest
        // finite value twice in one lane leaves the range, with opposite signs
        // the two cancel, and in different lanes they never meet.
        {"the largest finite sample twice in one lane",
         {with_sample_at(5, kMax), with_sample_at(5, kMax)},
         false},
        {"the largest finite sample and its negation in one lane",
         {with_sample_at(5, kMax), with_sample_at(5, -kMax)},
         true},
        {"the largest finite sample in two lanes",
         {with_sample_at(0, kMax), with_sample_at(1, kMax)},
         true},
    };
    // One sample that is not finite, at each frame in turn (so in every lane
    // of every partial sum), in the second of two channels.
    for (std::size_t frame = 0; frame < kBlockFrames; ++frame) {
        const float value = frame % 3 == 0 ? kNaN : (frame % 3 == 1 ? kInf : -kInf);
        list.push_back({"not finite at frame " + std::to_string(frame),
                        {ramp(0.01f), with_sample_at(frame, value)},
                        false});
    }
    return list;
}

TEST(FiniteScan, EveryKernelFindsWhatIsNotFiniteAndSumsThatLeaveTheRange) {
    const std::vector<LaneTarget> kernels = available_kernels();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(synthesis::partial_sums_finite(c.blocks), c.finite);
        for (const LaneTarget kernel : kernels) {
            SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kernel));
            EXPECT_EQ(synthesis::partial_sums_finite(c.blocks, kernel), c.finite);
        }
    }
}

bool every_sample_finite(const std::vector<SampleBlock>& blocks) {
    for (const SampleBlock& block : blocks) {
        for (const float s : block) {
            if (!std::isfinite(s)) return false;
        }
    }
    return true;
}

// The pass over two channels that also compares them: never finite where a
// sample is not (where finite samples sum past the range it may answer either
// way, and the guard then looks sample by sample), alike exactly where the
// channels are equal bit for bit, and the same answers from every target.
TEST(FiniteScan, ThePairScanFindsWhatIsNotFiniteAndComparesBitForBit) {
    std::vector<Case> pairs;
    for (Case& c : cases()) {
        if (c.blocks.size() == 2) pairs.push_back(std::move(c));
    }
    const SampleBlock signal = ramp(0.125f, -2.0f);
    SampleBlock one_bit_off = signal;
    one_bit_off[kBlockFrames - 1] = std::nextafter(signal[kBlockFrames - 1], 1e9f);
    pairs.push_back({"alike", {signal, signal}, true});
    pairs.push_back({"one bit apart in the last frame", {signal, one_bit_off}, true});
    pairs.push_back({"0 and -0", {filled(0.0f), filled(-0.0f)}, true});
    for (std::size_t frame = 0; frame < kBlockFrames; frame += 7) {
        pairs.push_back({"alike, not finite at frame " + std::to_string(frame),
                         {with_sample_at(frame, kNaN), with_sample_at(frame, kNaN)},
                         false});
        pairs.push_back({"not finite on the left at frame " + std::to_string(frame),
                         {with_sample_at(frame, -kInf), ramp(0.01f)},
                         false});
    }
    for (const Case& c : pairs) {
        SCOPED_TRACE(c.name);
        const synthesis::PairScan chosen = synthesis::scan_pair(c.blocks[0], c.blocks[1]);
        if (!every_sample_finite(c.blocks)) {
            EXPECT_FALSE(chosen.sums_finite);
        }
        if (c.finite) {
            EXPECT_TRUE(chosen.sums_finite);
        }
        EXPECT_EQ(chosen.alike, synthesis::channels_alike(c.blocks));
        for (const LaneTarget kernel : available_kernels()) {
            SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kernel));
            const synthesis::PairScan scan = synthesis::scan_pair(c.blocks[0], c.blocks[1], kernel);
            EXPECT_EQ(scan.sums_finite, chosen.sums_finite);
            EXPECT_EQ(scan.alike, chosen.alike);
        }
    }
}

}  // namespace
