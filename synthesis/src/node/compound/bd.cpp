/*
 * Builds the bass drum's inner network and routes its messages. A trigger on the input drives an
 * amplitude envelope and a pitch envelope, the pitch envelope sets the sine's frequency, and the
 * amplifier shapes the sine by the amplitude envelope. The decay message reaches the envelope
 * tagged "d".
 */
#include "synthesis/node/compound/bd.hpp"

#include "node/compound/voice_messages.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"

namespace synthesis {

// input -> amplitude envelope -> amplifier (sidechain)
// input -> pitch envelope -> x 50 -> + 60 -> sine (frequency in Hz) -> amplifier
bd bd::create(float decay) {
    // This holds eight nodes (the seven added here and the destination) and the eight edges of the
    // three chains below.
    CompoundNode node = CompoundNode::with_input_node({8, 8});
    SynthContext& inner = node.inner;
    const std::uint64_t rate = inner.config.sample_rate;
    const std::uint32_t input = node.input_node;
    const std::uint32_t amplitude = inner.add_mono_envperc(envperc(0.003f, decay, rate));
    inner.tags.emplace("d", amplitude);
    const std::uint32_t pitch = inner.add_mono_envperc(envperc(0.01f, 0.1f, rate));
    // A pitch envelope value of 1 gives 1 x 50 + 60 = 110 Hz, and 0 leaves 60 Hz.
    const std::uint32_t depth = inner.add_stereo_mul(mul(50.0f));
    const std::uint32_t base = inner.add_stereo_add(add(60.0f));
    const std::uint32_t oscillator = inner.add_mono_sin_osc(sin_osc(1.0f, rate));
    const std::uint32_t amplifier = inner.add_mono_mul(mul(0.0f));

    inner.chain_nodes({oscillator, amplifier, inner.destination});
    inner.chain_nodes({input, amplitude, amplifier});
    inner.chain_nodes({input, pitch, depth, base, oscillator});
    return bd(std::move(node));
}

void bd::receive_message(NodeMessage message) { receive_drum_message(compound, message); }

}  // namespace synthesis
