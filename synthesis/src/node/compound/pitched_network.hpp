#pragma once

#include <cstdint>
#include <string>

#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/operator/mul.hpp"

namespace synthesis {

// The pitch of trigger value 1.0, in Hz.
inline constexpr float kPitchedVoiceBase = 261.63f;

// The network of the pitched voices, with `Oscillator` (saw_osc, squ_osc or
// tri_osc) as the oscillator and the envelope tagged `tag`:
//   input -> pitch (x 261.63) -> oscillator -> amplifier -> destination
//   input -> envelope -> amplifier (sidechain)
template <class Oscillator>
CompoundNode pitched_network(float attack, float decay, const std::string& tag) {
    CompoundNode node = CompoundNode::with_input_node({6, 6});
    SynthContext& inner = node.inner;
    const std::uint64_t rate = inner.config.sample_rate;
    const std::uint32_t input = node.input_node;
    const std::uint32_t oscillator = inner.add_node(Oscillator(1.0f, rate), 1);
    const std::uint32_t amplifier = inner.add_stereo_mul(mul(0.0f));
    const std::uint32_t envelope = inner.add_mono_envperc(envperc(attack, decay, rate));
    inner.tags.emplace(tag, envelope);
    const std::uint32_t pitch = inner.add_stereo_mul(mul(kPitchedVoiceBase));

    inner.chain_nodes({oscillator, amplifier, inner.destination});
    inner.chain_nodes({input, envelope, amplifier});
    inner.chain_nodes({input, pitch, oscillator});
    return node;
}

}  // namespace synthesis
