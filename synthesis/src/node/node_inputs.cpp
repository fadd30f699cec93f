/*
 * Looks up a node's input by key, failing an invariant when it is absent, and tests whether every
 * channel block equals channel 0.
 */
#include "synthesis/node_inputs.hpp"

#include <cstring>

#include "synthesis/invariant.hpp"

namespace synthesis {

const NodeInput& NodeInputs::at(std::uint64_t index) const {
    const NodeInput* entry = find(index);
    if (entry == nullptr) invariant_failure("no entry found for key");
    return *entry;
}

bool channels_alike(std::span<const SampleBlock> blocks) {
    if (blocks.size() < 2) return false;
    for (std::size_t c = 1; c < blocks.size(); ++c) {
        // Compares bytes, not floats: -0.0 and 0.0 differ, and equal NaNs match.
        if (std::memcmp(blocks[c].data(), blocks[0].data(), sizeof(SampleBlock)) != 0) return false;
    }
    return true;
}

}  // namespace synthesis
