#include "graph/non_finite.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "synthesis/finite_scan.hpp"

namespace synthesis {
namespace {

// Eight floats, and their bits. The compiler maps them onto whatever vector
// unit it builds for (two SSE registers, one AVX register, two NEON registers).
using Floats8 = float __attribute__((vector_size(32)));
using Bits8 = std::uint32_t __attribute__((vector_size(32)));
// Four independent sums, so that the adds do not wait on each other.
constexpr std::size_t kStep = 4 * 8;
static_assert(kBlockFrames % kStep == 0);

// By reference: a 32-byte vector passed by value would change the call ABI
// between the kernels below.
[[gnu::always_inline]] inline void add8(Floats8& sum, const float* samples) {
    Floats8 v;
    std::memcpy(&v, samples, sizeof v);
    sum += v;
}

[[gnu::always_inline]] inline Bits8 bits_of(const Floats8& v) {
    Bits8 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

[[gnu::always_inline]] inline Bits8 load_bits(const float* samples) {
    Bits8 bits;
    std::memcpy(&bits, samples, sizeof bits);
    return bits;
}

// Whether a sum over finite samples stayed finite in every lane: the top bit
// is set where the exponent bits are all ones (infinity or NaN).
[[gnu::always_inline]] inline bool sum_finite(const Floats8& total) {
    const Bits8 bad = ((bits_of(total) & 0x7fffffffu) + 0x00800000u) >> 31;
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < 8; ++k) any |= bad[k];
    return any == 0;
}

// A sum of finite samples stays finite unless it overflows the float range,
// and a sum that takes in an infinity or a NaN never becomes finite again. So
// finite partial sums prove every sample finite (the same sums, so the same
// answer, whichever vector unit runs them). The scan runs after every node of
// the engine's graph, every block, so it is kept to one add per sample.
[[gnu::always_inline]] inline bool partial_sums_finite_loop(std::span<const SampleBlock> blocks) {
    Floats8 s0{}, s1{}, s2{}, s3{};
    for (const SampleBlock& block : blocks) {
        for (std::size_t i = 0; i < kBlockFrames; i += kStep) {
            add8(s0, &block[i]);
            add8(s1, &block[i + 8]);
            add8(s2, &block[i + 16]);
            add8(s3, &block[i + 24]);
        }
    }
    return sum_finite((s0 + s1) + (s2 + s3));
}

// Sums the left channel and compares the right with it: where the two are
// alike, the left's sums answer for both, and only a right channel that
// differs is summed too.
[[gnu::always_inline]] inline PairScan pair_facts_loop(const SampleBlock& left,
                                                        const SampleBlock& right) {
    Floats8 s0{}, s1{};
    Bits8 differ{};
#pragma GCC unroll 2
    for (std::size_t i = 0; i < kBlockFrames; i += 16) {
        Floats8 l0, l1;
        std::memcpy(&l0, &left[i], sizeof l0);
        std::memcpy(&l1, &left[i + 8], sizeof l1);
        s0 += l0;
        s1 += l1;
        differ |= (bits_of(l0) ^ load_bits(&right[i])) | (bits_of(l1) ^ load_bits(&right[i + 8]));
    }
    std::uint32_t any_differ = 0;
    for (std::size_t k = 0; k < 8; ++k) any_differ |= differ[k];
    if (any_differ == 0) return PairScan{sum_finite(s0 + s1), true};
    return PairScan{
        sum_finite(s0 + s1) && partial_sums_finite_loop(std::span<const SampleBlock>(&right, 1)),
        false};
}

using Scan = bool (*)(std::span<const SampleBlock>);
using PairLoop = PairScan (*)(const SampleBlock&, const SampleBlock&);

bool partial_sums_finite_portable(std::span<const SampleBlock> blocks) {
    return partial_sums_finite_loop(blocks);
}

PairScan pair_facts_portable(const SampleBlock& left, const SampleBlock& right) {
    return pair_facts_loop(left, right);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEN_FINITE_SCAN_AVX2 1
[[gnu::target("avx2")]] bool partial_sums_finite_avx2(std::span<const SampleBlock> blocks) {
    return partial_sums_finite_loop(blocks);
}
[[gnu::target("avx2")]] PairScan pair_facts_avx2(const SampleBlock& left,
                                                  const SampleBlock& right) {
    return pair_facts_loop(left, right);
}
#else
#define ZEN_FINITE_SCAN_AVX2 0
#endif

Scan scan_of(LaneTarget target) {
#if ZEN_FINITE_SCAN_AVX2
    if (avx2_loops(target)) return partial_sums_finite_avx2;
#endif
    static_cast<void>(target);
    return partial_sums_finite_portable;
}

PairLoop pair_loop_of(LaneTarget target) {
#if ZEN_FINITE_SCAN_AVX2
    if (avx2_loops(target)) return pair_facts_avx2;
#endif
    static_cast<void>(target);
    return pair_facts_portable;
}

// Chosen while the program starts, so the audio thread only reads them.
const Scan kChosen = scan_of(chosen_lane_target());
const PairLoop kChosenPair = pair_loop_of(chosen_lane_target());

bool samples_finite(std::span<const SampleBlock> blocks) {
    for (const SampleBlock& block : blocks) {
        for (const float s : block) {
            if (!std::isfinite(s)) return false;
        }
    }
    return true;
}

bool guard_sample_by_sample(NodeSlot& slot, bool is_start) {
    // Rare: a sample that is not finite, or finite samples summed past the
    // float range; look sample by sample.
    if (samples_finite(slot.outputs)) return false;
    if (is_start) {
        // The caller plays these blocks: a sum of finite sources that left the
        // float range loses those samples, never the output itself.
        for (SampleBlock& block : slot.outputs) {
            for (float& s : block) {
                if (!std::isfinite(s)) s = 0.0f;
            }
        }
        return false;
    }
    for (SampleBlock& block : slot.outputs) block.fill(0.0f);
    slot.silenced = true;
    return true;
}

}  // namespace

bool partial_sums_finite(std::span<const SampleBlock> blocks) { return kChosen(blocks); }

bool partial_sums_finite(std::span<const SampleBlock> blocks, LaneTarget target) {
    return scan_of(target)(blocks);
}

PairScan scan_pair(const SampleBlock& left, const SampleBlock& right) {
    return kChosenPair(left, right);
}

PairScan scan_pair(const SampleBlock& left, const SampleBlock& right, LaneTarget target) {
    return pair_loop_of(target)(left, right);
}

bool guard_outputs(NodeSlot& slot, bool is_start) {
    if (partial_sums_finite(slot.outputs)) return false;
    return guard_sample_by_sample(slot, is_start);
}

bool check_outputs(NodeSlot& slot, bool guard, bool is_start, std::uint8_t* mark) {
    if (mark == nullptr) return guard && guard_outputs(slot, is_start);
    if (guard && slot.outputs.size() == 2) {
        const PairScan facts = scan_pair(slot.outputs[0], slot.outputs[1]);
        if (facts.sums_finite) {
            *mark = facts.alike ? 1 : 0;
            return false;
        }
    }
    const bool silenced = guard && guard_outputs(slot, is_start);
    *mark = channels_alike(slot.outputs) ? 1 : 0;
    return silenced;
}

}  // namespace synthesis
