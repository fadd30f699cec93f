// The sine oscillator's own vectorised sine, checked over every f32 phase in
// [0, 1] (about 1.07e9 of them) against the correctly rounded sine of the f32
// argument, and every vector kernel against the portable one.
#include "synthesis/node/oscillator/sine_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

using synthesis::kBlockFrames;
using synthesis::SampleBlock;
using synthesis::LaneTarget;

constexpr std::uint32_t kPhaseOne = 0x3f800000u;  // the bits of 1.0f

std::vector<LaneTarget> available_kernels() {
    std::vector<LaneTarget> kernels;
    for (const LaneTarget k : {LaneTarget::portable, LaneTarget::avx2, LaneTarget::avx512}) {
        if (synthesis::lane_target_available(k)) kernels.push_back(k);
    }
    return kernels;
}

// Floats in order as integers, so that a difference counts the floats between
// two values (also across zero).
std::int64_t ordinal(float value) {
    const auto bits = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value));
    return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
}

std::int64_t ulps_between(float a, float b) { return std::abs(ordinal(a) - ordinal(b)); }

// The correctly rounded sin(x) as [low, high]: one float, or both neighbours
// where the rounding cannot be decided. The double sine is within an ulp of
// double; rounding it to f32 is right unless it lies within a few double ulps
// of the midpoint between two floats (double rounding), where the long double
// sine decides; only where that is just as close are both neighbours accepted.
// (sin(x) is transcendental, so it never is a midpoint for x != 0.)
std::pair<float, float> correctly_rounded_sine(float x) {
    const double s = std::sin(static_cast<double>(x));
    const float rounded = static_cast<float>(s);
    if (s == 0.0) return {rounded, rounded};
    const float neighbour = std::nextafter(rounded, s > static_cast<double>(rounded)
                                                        ? std::numeric_limits<float>::infinity()
                                                        : -std::numeric_limits<float>::infinity());
    const double midpoint = (static_cast<double>(rounded) + static_cast<double>(neighbour)) / 2.0;
    if (std::fabs(s - midpoint) > std::ldexp(4.0, std::ilogb(s) - 52)) return {rounded, rounded};
    const long double precise = std::sin(static_cast<long double>(x));
    const long double margin =
        std::ldexp(4.0L, std::ilogb(precise) - std::numeric_limits<long double>::digits + 1);
    if (std::fabs(precise - static_cast<long double>(midpoint)) <= margin) {
        return {std::min(rounded, neighbour), std::max(rounded, neighbour)};
    }
    const float decided = static_cast<float>(precise);
    return {decided, decided};
}

struct SweepTally {
    std::uint64_t phases = 0;
    std::uint64_t correctly_rounded = 0;
    std::uint64_t one_ulp_off = 0;
    std::uint64_t worse = 0;
    std::uint64_t kernel_mismatches = 0;
    float worst_phase = 0.0f;
    float worst_result = 0.0f;
};

// Every phase whose bits lie in [first, last), a block at a time.
SweepTally sweep(std::uint32_t first, std::uint32_t last, const std::vector<LaneTarget>& kernels) {
    SweepTally tally;
    SampleBlock phases{};
    std::vector<SampleBlock> results(kernels.size());
    for (std::uint64_t start = first; start < last; start += kBlockFrames) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, last - start));
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            // A short last block repeats its first phase in the unused frames.
            const auto bits = static_cast<std::uint32_t>(start + (i < count ? i : 0));
            phases[i] = std::bit_cast<float>(bits);
        }
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            results[k] = phases;
            synthesis::sine_of_phases(results[k], kernels[k]);
        }
        SampleBlock chosen = phases;
        synthesis::sine_of_phases(chosen);
        for (std::size_t i = 0; i < count; ++i) {
            for (const SampleBlock& result : results) {
                if (std::bit_cast<std::uint32_t>(result[i]) !=
                    std::bit_cast<std::uint32_t>(chosen[i])) {
                    ++tally.kernel_mismatches;
                }
            }
            const float p = phases[i];
            const auto [low, high] = correctly_rounded_sine((p + p) * 3.1415927f);
            const std::int64_t off =
                std::min(ulps_between(chosen[i], low), ulps_between(chosen[i], high));
            ++tally.phases;
            if (off == 0) {
                ++tally.correctly_rounded;
            } else if (off == 1) {
                ++tally.one_ulp_off;
            } else {
                if (tally.worse == 0) {
                    tally.worst_phase = p;
                    tally.worst_result = chosen[i];
                }
                ++tally.worse;
            }
        }
    }
    return tally;
}

TEST(SineOfPhases, EveryPhaseIsWithinOneUlpOfTheCorrectlyRoundedSineAndKernelsAgree) {
    const std::vector<LaneTarget> kernels = available_kernels();
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    const std::uint64_t end = std::uint64_t{kPhaseOne} + 1;  // 0.0 to 1.0, both included
    std::vector<SweepTally> tallies(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            tallies[t] = sweep(static_cast<std::uint32_t>(end * t / threads),
                               static_cast<std::uint32_t>(end * (t + 1) / threads), kernels);
        });
    }
    for (std::thread& worker : workers) worker.join();

    SweepTally total;
    for (const SweepTally& t : tallies) {
        total.phases += t.phases;
        total.correctly_rounded += t.correctly_rounded;
        total.one_ulp_off += t.one_ulp_off;
        total.kernel_mismatches += t.kernel_mismatches;
        if (total.worse == 0 && t.worse > 0) {
            total.worst_phase = t.worst_phase;
            total.worst_result = t.worst_result;
        }
        total.worse += t.worse;
    }
    EXPECT_EQ(total.phases, end);
    EXPECT_EQ(total.worse, 0u) << "first at phase " << std::hexfloat << total.worst_phase
                               << " gives " << total.worst_result;
    EXPECT_EQ(total.kernel_mismatches, 0u) << kernels.size() << " kernels";
    // Nearly all are the correctly rounded value itself (99.8 % when written).
    EXPECT_GT(total.correctly_rounded, total.phases / 100 * 99);
    RecordProperty("one_ulp_off", std::to_string(total.one_ulp_off));
}

TEST(SineOfPhases, ExactValuesAtTheQuarterCycles) {
    SampleBlock block{};
    block[0] = 0.0f;
    block[1] = 0.25f;  // x = pi_f / 2: sin is 1 to within far less than an ulp
    block[2] = 0.75f;
    block[3] = 1.0f;  // x = 2 pi_f, just above 2 pi: a small positive sine
    block[4] = 0.5f;  // x = pi_f, just above pi: a small negative sine
    synthesis::sine_of_phases(block);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(block[0]), 0u);  // +0, not -0
    EXPECT_EQ(block[1], 1.0f);
    EXPECT_EQ(block[2], -1.0f);
    EXPECT_EQ(block[3], static_cast<float>(std::sin(static_cast<double>(2.0f * 3.1415927f))));
    EXPECT_EQ(block[4], static_cast<float>(std::sin(static_cast<double>(3.1415927f))));
}

// Every kernel's sine_block gives the portable kernel's samples and phase, also
// for phases and increments out of range. (The oscillator tests check the
// chosen kernel's block against the general phase step of a modulated sine.)
TEST(SineBlock, EveryKernelGivesThePortableSamplesAndPhase) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float phase;
        float increment;
    };
    const std::vector<Case> cases = {
        {0.0f, 441.0f / 44100.0f},
        {0.3f, 0.25f},
        {0.999f, 0.0113f},
        {1.0f, 0.0f},
        {0.0f, 1.0f},
        {0.5f, 1e-30f},
        {0.2f, -0.01f},
        {0.7f, 1.5f},
        {1.5f, 0.01f},
        {-0.25f, 0.01f},
        {0.1f, nan},
        {0.1f, inf},
        {nan, 0.01f},
    };
    for (const LaneTarget kernel : available_kernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kernel) << " phase "
                                              << c.phase << " increment " << c.increment);
            float phase = c.phase;
            float portable_phase = c.phase;
            for (int block = 0; block < 3; ++block) {
                SampleBlock out;
                SampleBlock portable;
                phase = synthesis::sine_block(out, phase, c.increment, kernel);
                portable_phase = synthesis::sine_block(portable, portable_phase, c.increment,
                                                       LaneTarget::portable);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(phase),
                          std::bit_cast<std::uint32_t>(portable_phase));
                for (std::size_t i = 0; i < kBlockFrames; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                              std::bit_cast<std::uint32_t>(portable[i]))
                        << "block " << block << " frame " << i;
                }
            }
        }
    }
}

}  // namespace
