#include "synthesis/node_inputs.hpp"

#include "synthesis/invariant.hpp"

namespace synthesis {

const NodeInput& NodeInputs::at(std::uint64_t index) const {
    const NodeInput* entry = find(index);
    if (entry == nullptr) invariant_failure("no entry found for key");
    return *entry;
}

}  // namespace synthesis
