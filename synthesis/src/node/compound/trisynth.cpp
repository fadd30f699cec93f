/*
 * A triangle-wave pitched voice built on the shared pitched network with tri_osc; its envelope is
 * tagged "d", where attack and decay messages reach it.
 */
#include "synthesis/node/compound/trisynth.hpp"

#include "node/compound/pitched_network.hpp"
#include "node/compound/voice_messages.hpp"
#include "synthesis/node/oscillator/tri_osc.hpp"

namespace synthesis {
namespace {
constexpr const char* kEnvelopeTag = "d";
}  // namespace

trisynth trisynth::create(float attack, float decay) {
    return trisynth(pitched_network<tri_osc>(attack, decay, kEnvelopeTag));
}

void trisynth::receive_message(NodeMessage message) {
    receive_pitched_message(compound, message, kEnvelopeTag);
}

}  // namespace synthesis
