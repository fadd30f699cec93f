/*
 * Builds the snare's inner network. A sine whose frequency follows a pitch envelope is summed with
 * scaled noise, goes through a second mixer, and is shaped by an amplitude envelope that the input
 * triggers. The decay message reaches the amplitude envelope tagged "d".
 */
#include "synthesis/node/compound/sn.hpp"

#include "node/compound/voice_messages.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/signal/noise.hpp"

namespace synthesis {

// sine -> first mixer -> second mixer -> amplifier -> destination
// noise -> x 0.3 -> first mixer (sidechain, added to the sine)
// input -> amplitude envelope -> amplifier (sidechain)
// input -> pitch envelope -> x 55 -> + 60 -> sine (frequency in Hz)
sn sn::create(float decay) {
    // This holds twelve nodes (the eleven added here and the destination) and the twelve edges of
    // the four chains below.
    CompoundNode node = CompoundNode::with_input_node({12, 12});
    SynthContext& inner = node.inner;
    const std::uint64_t rate = inner.config.sample_rate;
    const std::uint32_t input = node.input_node;
    const std::uint32_t amplitude = inner.add_mono_envperc(envperc(0.001f, decay, rate));
    inner.tags.emplace("d", amplitude);
    const std::uint32_t pitch = inner.add_mono_envperc(envperc(0.001f, 0.1f, rate));
    // A pitch envelope value of 1 gives 1 x 55 + 60 = 115 Hz, and 0 leaves 60 Hz.
    const std::uint32_t depth = inner.add_stereo_mul(mul(55.0f));
    const std::uint32_t base = inner.add_stereo_add(add(60.0f));
    const std::uint32_t oscillator = inner.add_mono_sin_osc(sin_osc(1.0f, rate));
    const std::uint32_t first_mixer = inner.add_stereo_add(add(0.0f));
    const std::uint32_t second_mixer = inner.add_stereo_add(add(0.0f));
    const std::uint32_t amplifier = inner.add_stereo_mul(mul(0.0f));
    const std::uint32_t source = inner.add_mono_noise(noise::create(42));
    // Noise enters the first mixer at 0.3 of its level, beside the sine.
    const std::uint32_t level = inner.add_stereo_mul(mul(0.3f));

    inner.chain_nodes({oscillator, first_mixer, second_mixer, amplifier, inner.destination});
    inner.chain_nodes({source, level, first_mixer});
    inner.chain_nodes({input, amplitude, amplifier});
    inner.chain_nodes({input, pitch, depth, base, oscillator});
    return sn(std::move(node));
}

void sn::receive_message(NodeMessage message) { receive_drum_message(compound, message); }

}  // namespace synthesis
