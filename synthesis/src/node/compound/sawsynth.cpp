/*
 * A sawtooth pitched voice: the shared pitched network with saw_osc, and its envelope tagged
 * "env_amp" for attack and decay.
 */
#include "synthesis/node/compound/sawsynth.hpp"

#include "node/compound/pitched_network.hpp"
#include "node/compound/voice_messages.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"

namespace synthesis {
namespace {
// Creation and message routing both read this tag, so they stay matched.
constexpr const char* kEnvelopeTag = "env_amp";
}  // namespace

sawsynth sawsynth::create(float attack, float decay) {
    return sawsynth(pitched_network<saw_osc>(attack, decay, kEnvelopeTag));
}

void sawsynth::receive_message(NodeMessage message) {
    receive_pitched_message(compound, message, kEnvelopeTag);
}

}  // namespace synthesis
