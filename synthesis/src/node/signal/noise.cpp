#include "synthesis/node/signal/noise.hpp"

#include <variant>

#include "node/widest_loop.hpp"
#include "synthesis/convert.hpp"

namespace synthesis {

// Each frame's hash depends on its counter alone, so the loop is a vector
// loop over the frames, built for the widest target (32-bit multiplies and
// conversions SSE2 lacks).
void noise::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    run_widest([&]() ZEN_INLINE_LOOP {
        for (SampleBlock& out : outputs) {
            for (float& sample : out) sample = static_cast<float>(source.next_value());
        }
    });
}

void noise::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // A new seed restarts the source from that counter.
        if (number->position == 0) source = HashNoise{saturating_u64(number->value)};
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
