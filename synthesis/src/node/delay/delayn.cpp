/*
 * Delays the first channel of its one input by n samples through a single ring. When the input is
 * mono and there are two outputs, the result is copied to the second output. With n of 0, it
 * copies as many channels as fit straight through.
 */
#include "synthesis/node/delay/delayn.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "node/delay/ring_prefetch.hpp"
#include "synthesis/convert.hpp"

namespace synthesis {

delayn delayn::create(std::uint64_t n) {
    // The ring is at least one sample long, even when n is 0 and the ring is not read.
    return delayn(ring::RingBuffer::create(std::max<std::uint64_t>(n, 1)), n);
}

void delayn::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.size() != 1 || outputs.empty()) return;
    const NodeInput& input = inputs.first();
    if (input.blocks.empty()) return;
    const bool mono_to_stereo = outputs.size() == 2 && input.blocks.size() == 1;

    if (n == 0) {
        if (mono_to_stereo) {
            outputs[0] = input.blocks[0];
            outputs[1] = input.blocks[0];
            return;
        }
        const std::size_t channels = std::min(input.blocks.size(), outputs.size());
        for (std::size_t c = 0; c < channels; ++c) outputs[c] = input.blocks[c];
        return;
    }

    SampleBlock& out = outputs[0];
    // With no ring (its creation failed), the output is silence.
    if (ring) {
        const SampleBlock& in = input.blocks[0];
        ring->step_block(in.data(), out.data(), kBlockFrames);
        prefetch_steps(*ring, kBlockFrames);
    } else {
        out.fill(0.0f);
    }
    if (mono_to_stereo) outputs[1] = out;
}

void delayn::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position != 0) return;
        // 0 passes through from now on; the old ring stays but is not read.
        n = saturating_u64(number->value);
        // A new ring is made only for n of 1 or more; if that fails, the node outputs silence.
        if (n >= 1) ring = ring::RingBuffer::create(n);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
