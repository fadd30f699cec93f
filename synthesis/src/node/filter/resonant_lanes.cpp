/*
 * Runs a ResonantLanes batch. Each vector of kLanes sections is loaded into a ResonantSection's
 * registers, stepped over the block by filter_lanes_block, and its history written back to the
 * lane arrays, where each node takes its own. add fills the next lane; run picks the AVX2 or the
 * portable build of the same loop.
 */
#include "node/filter/resonant_lanes.hpp"

#include "node/filter/filter_lanes.hpp"

namespace synthesis {
namespace {

// ResonantHistory::step on every lane:
// y = a0 x + a1 x1 + a2 x2 + (2 gamma) y1 - (2 beta) y2, summed left to right.
struct ResonantSection {
    LaneFloats a0, a1, a2, two_gamma, two_beta;
    LaneFloats x1, x2, y1, y2;

    [[gnu::always_inline]] LaneFloats step(LaneFloats x) {
        // This is the same operation order as ResonantHistory::step, whose 2.0f * gamma * y1
        // groups as (2 gamma) * y1. Each lane's floats therefore match its node running alone.
        const LaneFloats y = a0 * x + a1 * x1 + a2 * x2 + two_gamma * y1 - two_beta * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The section of vector v (lanes v * kLanes on) of the batch.
[[gnu::always_inline]] inline ResonantSection section_of(const ResonantLanes& lanes,
                                                         std::size_t v) {
    const std::size_t l = v * kLanes;
    return {
        load_lanes(lanes.a0 + l),        load_lanes(lanes.a1 + l),       load_lanes(lanes.a2 + l),
        load_lanes(lanes.two_gamma + l), load_lanes(lanes.two_beta + l), load_lanes(lanes.x1 + l),
        load_lanes(lanes.x2 + l),        load_lanes(lanes.y1 + l),       load_lanes(lanes.y2 + l)};
}

[[gnu::always_inline]] inline void resonant_lanes_loop(ResonantLanes& lanes) {
    const PaddedLanes padded(lanes.count, lanes.in, lanes.out);
    // With one vector, padded.vectors - 1 is 0, so the second section copies the first, and
    // filter_lanes_block leaves it unused.
    ResonantSection sections[2] = {section_of(lanes, 0), section_of(lanes, padded.vectors - 1)};
    filter_lanes_block(sections, padded.vectors, padded.in, padded.out);
    // Lanes past count hold the padding's history; history() is asked only for lanes below count.
    for (std::size_t v = 0; v < padded.vectors; ++v) {
        const std::size_t l = v * kLanes;
        store_lanes(lanes.x1 + l, sections[v].x1);
        store_lanes(lanes.x2 + l, sections[v].x2);
        store_lanes(lanes.y1 + l, sections[v].y1);
        store_lanes(lanes.y2 + l, sections[v].y2);
    }
}

void resonant_lanes_portable(ResonantLanes& lanes) { resonant_lanes_loop(lanes); }
#if ZEN_LANES_AVX2
ZEN_LANES_AVX2_TARGET void resonant_lanes_avx2(ResonantLanes& lanes) { resonant_lanes_loop(lanes); }
#endif

}  // namespace

void ResonantLanes::add(const ResonantCoefficients& k, const ResonantHistory& history,
                        const SampleBlock& in_block, SampleBlock& out_block) {
    // count must be below kFilterBatch here; run_filter_lanes finishes a batch as soon as it holds
    // kFilterBatch lanes.
    a0[count] = k.a0;
    a1[count] = k.a1;
    a2[count] = k.a2;
    two_gamma[count] = 2.0f * k.gamma;
    two_beta[count] = 2.0f * k.beta;
    x1[count] = history.x1;
    x2[count] = history.x2;
    y1[count] = history.y1;
    y2[count] = history.y2;
    in[count] = in_block.data();
    out[count] = out_block.data();
    ++count;
}

void ResonantLanes::run(LaneTarget target) {
#if ZEN_LANES_AVX2
    // With AVX2 built in and the target allowing it, the AVX2 build runs; otherwise the portable
    // one does. The cast below keeps target used in builds without AVX2.
    if (avx2_loops(target)) {
        resonant_lanes_avx2(*this);
        return;
    }
#endif
    static_cast<void>(target);
    resonant_lanes_portable(*this);
}

}  // namespace synthesis
