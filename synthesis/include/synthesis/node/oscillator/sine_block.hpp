#pragma once

#include <cstdint>

#include "synthesis/lane_kernel.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// The sine oscillator's shape over a whole block: every phase p of `block`
// (in [0, 1]) becomes the sine of x = (p + p) * 3.1415927f, the f32 product.
// Within one ulp of the correctly rounded sin(x) for every f32 phase in [0, 1]
// (most results are the correctly rounded value itself); phases outside
// [0, 1] give finite results for finite phases, but not accurate ones.
//
// The arithmetic is plain f32, the same on every machine and vector width:
// every kernel below gives the same bits.
void sine_of_phases(SampleBlock& block);

// One block of a sine oscillator at a constant increment (cycles per frame):
// frame i gets the sine, as above, of the phase p_i, where p_0 = `phase` and
// p_(i+1) is the oscillators' phase step from p_i (p_i + increment, less 1 when
// that passes 1, brought back into [0, 1] if it leaves). Returns p_128. The same
// samples as writing the phases and calling sine_of_phases, only faster: the
// sines of one stretch of frames are computed while the serial chain of phase
// additions runs on through the next.
float sine_block(SampleBlock& out, float phase, float increment);

// The two functions with the loops of `target`, which must be available
// (tests compare the targets); the ones above run chosen_lane_target()'s.
void sine_of_phases(SampleBlock& block, LaneTarget target);
float sine_block(SampleBlock& out, float phase, float increment, LaneTarget target);

}  // namespace synthesis
