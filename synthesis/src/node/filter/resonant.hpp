#pragma once

#include <cstddef>

#include "synthesis/input_list.hpp"
#include "synthesis/node/filter/resonant_coefficients.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// The history of a section (the two previous inputs and outputs), copied out of
// the node's fields for a block so it stays in registers, then stored back.
struct ResonantHistory {
    float x1, x2, y1, y2;

    float step(const ResonantCoefficients& k, float x) {
        const float y = k.a0 * x + k.a1 * x1 + k.a2 * x2 + 2.0f * k.gamma * y1 - 2.0f * k.beta * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // A block at fixed coefficients. They are copied in, so the stores to
    // `out` cannot be taken to change them and they stay in registers.
    void run(ResonantCoefficients k, const SampleBlock& in, SampleBlock& out) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] = step(k, in[i]);
    }

    void store(float& x1_out, float& x2_out, float& y1_out, float& y2_out) const {
        x1_out = x1;
        x2_out = x2;
        y1_out = y1;
        y2_out = y2;
    }
};

// What a section filters in a block of fixed coefficients, and the cutoff of
// that block: with one input, its channel 0 at `block_cutoff` as given (the
// parameter); with two, channel 0 of the input at position 0 of `list`, at the
// cutoff of frame 0 of the sidechain at position 1. Null for other input
// counts, or where an input or its channel 0 is missing: the section then
// leaves its block alone.
inline const SampleBlock* resonant_block_input(const NodeInputs& inputs, const InputList& list,
                                               float& block_cutoff) {
    const NodeInput* signal = nullptr;
    if (inputs.size() == 1) {
        signal = &inputs.first();
    } else if (inputs.size() == 2) {
        signal = input_at(inputs, list, 0);
        const NodeInput* sidechain = input_at(inputs, list, 1);
        if (sidechain == nullptr || sidechain->blocks.empty()) return nullptr;
        block_cutoff = sidechain->blocks[0][0];
    }
    if (signal == nullptr || signal->blocks.empty()) return nullptr;
    return &signal->blocks[0];
}

}  // namespace synthesis
