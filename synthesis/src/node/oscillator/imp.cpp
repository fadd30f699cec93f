#include "synthesis/node/oscillator/imp.hpp"

#include <variant>

#include "synthesis/convert.hpp"

namespace synthesis {

std::uint64_t imp::period_from_frequency(float frequency, std::uint64_t sample_rate) {
    return saturating_u64(static_cast<float>(sample_rate) / frequency);
}

void imp::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    SampleBlock& out = outputs[0];
    out.fill(0.0f);
    if (period != 0) {
        // The first frame of this block whose clock is a multiple of the period,
        // then every period after it; period may be as large as the u64 range.
        const std::uint64_t remainder = clock % period;
        std::uint64_t frame = remainder == 0 ? 0 : period - remainder;
        while (frame < kBlockFrames) {
            out[frame] = 1.0f;
            if (period >= kBlockFrames) break;
            frame += period;
        }
    }
    clock += kBlockFrames;
}

void imp::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) period = period_from_frequency(number->value, sample_rate);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
