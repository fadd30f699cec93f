/*
 * A square-wave pitched voice built on the shared pitched network with squ_osc; its envelope is
 * tagged "d", where attack and decay messages reach it.
 */
#include "synthesis/node/compound/squsynth.hpp"

#include "node/compound/pitched_network.hpp"
#include "node/compound/voice_messages.hpp"
#include "synthesis/node/oscillator/squ_osc.hpp"

namespace synthesis {
namespace {
constexpr const char* kEnvelopeTag = "d";
}  // namespace

squsynth squsynth::create(float attack, float decay) {
    return squsynth(pitched_network<squ_osc>(attack, decay, kEnvelopeTag));
}

void squsynth::receive_message(NodeMessage message) {
    receive_pitched_message(compound, message, kEnvelopeTag);
}

}  // namespace synthesis
