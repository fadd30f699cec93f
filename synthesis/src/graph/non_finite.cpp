#include "graph/non_finite.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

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
// between the clones below.
inline void add8(Floats8& sum, const float* samples) {
    Floats8 v;
    std::memcpy(&v, samples, sizeof v);
    sum += v;
}

// A sum of finite samples stays finite unless it overflows the float range,
// and a sum that takes in an infinity or a NaN never becomes finite again. So
// finite partial sums prove every sample finite (the same sums, so the same
// answer, whichever vector unit runs them). The scan runs after every node of
// the engine's graph, every block, so it is kept to one add per sample.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
bool partial_sums_finite(std::span<const SampleBlock> blocks) {
    Floats8 s0{}, s1{}, s2{}, s3{};
    for (const SampleBlock& block : blocks) {
        for (std::size_t i = 0; i < kBlockFrames; i += kStep) {
            add8(s0, &block[i]);
            add8(s1, &block[i + 8]);
            add8(s2, &block[i + 16]);
            add8(s3, &block[i + 24]);
        }
    }
    const Floats8 total = (s0 + s1) + (s2 + s3);
    Bits8 bits;
    std::memcpy(&bits, &total, sizeof bits);
    // The top bit is set where the exponent bits are all ones: infinity or NaN.
    const Bits8 bad = ((bits & 0x7fffffffu) + 0x00800000u) >> 31;
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < 8; ++k) any |= bad[k];
    return any == 0;
}

bool samples_finite(std::span<const SampleBlock> blocks) {
    for (const SampleBlock& block : blocks) {
        for (const float s : block) {
            if (!std::isfinite(s)) return false;
        }
    }
    return true;
}

}  // namespace

void guard_outputs(NonFiniteGuard& guard, std::uint32_t index, NodeSlot& slot, bool is_start) {
    if (partial_sums_finite(slot.outputs)) return;
    // Rare: a sample that is not finite, or finite samples summed past the
    // float range; look sample by sample.
    if (samples_finite(slot.outputs)) return;
    if (is_start) {
        // The caller plays these blocks: a sum of finite sources that left the
        // float range loses those samples, never the output itself.
        for (SampleBlock& block : slot.outputs) {
            for (float& s : block) {
                if (!std::isfinite(s)) s = 0.0f;
            }
        }
        return;
    }
    for (SampleBlock& block : slot.outputs) block.fill(0.0f);
    slot.silenced = true;
    if (guard.silenced_count == 0) guard.first_silenced = index;
    ++guard.silenced_count;
}

}  // namespace synthesis
