// The quick finite check the graph's guard runs after every node: every
// kernel this processor has gives the expected answer, the portable kernel's.
#include "synthesis/finite_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

using core_test::filled;
using core_test::ramp;
using synthesis::FiniteScanKernel;
using synthesis::kBlockFrames;
using synthesis::SampleBlock;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

std::vector<FiniteScanKernel> available_kernels() {
    std::vector<FiniteScanKernel> kernels;
    for (const FiniteScanKernel k : {FiniteScanKernel::portable, FiniteScanKernel::avx2}) {
        if (synthesis::finite_scan_kernel_available(k)) kernels.push_back(k);
    }
    return kernels;
}

TEST(FiniteScan, ThePortableKernelIsAlwaysThereAndTheChosenOneIsAvailable) {
    EXPECT_TRUE(synthesis::finite_scan_kernel_available(FiniteScanKernel::portable));
    EXPECT_TRUE(synthesis::finite_scan_kernel_available(synthesis::chosen_finite_scan_kernel()));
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
    const std::vector<FiniteScanKernel> kernels = available_kernels();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(synthesis::partial_sums_finite(c.blocks), c.finite);
        for (const FiniteScanKernel kernel : kernels) {
            SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kernel));
            EXPECT_EQ(synthesis::partial_sums_finite(c.blocks, kernel), c.finite);
        }
    }
}

}  // namespace
