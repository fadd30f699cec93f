/*
 * Builds the hi-hat's inner network: seeded noise runs through a high-pass at 15000 Hz into an
 * amplifier, which the input-triggered envelope shapes. The decay message reaches that envelope
 * through its tag "d".
 */
#include "synthesis/node/compound/hh.hpp"

#include "node/compound/voice_messages.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/signal/noise.hpp"

namespace synthesis {

// noise -> high-pass -> amplifier -> destination
// input -> envelope -> amplifier (sidechain)
hh hh::create(float decay) {
    // This holds six nodes (the five added here and the destination) and the five edges of the two
    // chains.
    CompoundNode node = CompoundNode::with_input_node({6, 5});
    SynthContext& inner = node.inner;
    const std::uint64_t rate = inner.config.sample_rate;
    const std::uint32_t input = node.input_node;
    // Every hi-hat made here passes the same seed.
    const std::uint32_t source = inner.add_mono_noise(noise::create(42));
    const std::uint32_t high_pass = inner.add_node(rhpf(15000.0f, 1.0f, rate), 1);
    const std::uint32_t amplifier = inner.add_stereo_mul(mul(0.0f));
    const std::uint32_t envelope = inner.add_mono_envperc(envperc(0.003f, decay, rate));
    inner.tags.emplace("d", envelope);

    inner.chain_nodes({source, high_pass, amplifier, inner.destination});
    inner.chain_nodes({input, envelope, amplifier});
    return hh(std::move(node));
}

void hh::receive_message(NodeMessage message) { receive_drum_message(compound, message); }

}  // namespace synthesis
