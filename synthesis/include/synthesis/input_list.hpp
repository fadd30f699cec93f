#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "synthesis/node_inputs.hpp"
#include "synthesis/node_message.hpp"

namespace synthesis {

// The inputs of a node in connection order, as node indices. Position 0 is the
// main input (for oscillators: the modulating input), position 1 the sidechain.
// Changed only by the three input-list messages.
using InputList = std::vector<std::uint64_t>;

// Applies NodeMessage::InputPush, InputInsert or InputClear to the list and
// returns true; returns false (list unchanged) for every other message.
// InputInsert past the end is a broken internal invariant (the engine only
// inserts at 0) and ends the program.
bool apply_input_message(InputList& list, const NodeMessage& message);

// Positional reading: the source at `position` of the input list, looked up in
// the inputs. Null when the list is shorter or the source has no entry; a node
// treats that like an input count it does not accept (returns and leaves its
// outputs as they are).
// Inline: most nodes read their inputs this way every block.
inline const NodeInput* input_at(const NodeInputs& inputs, const InputList& list,
                                 std::size_t position) {
    if (position >= list.size()) return nullptr;
    return inputs.find(list[position]);
}

// The oscillators' selection of their single modulating input: position 0 of
// the list when the list is not empty, otherwise the single entry. Null when
// there is no input, or when position 0 names a source without an entry.
const NodeInput* modulating_input(const NodeInputs& inputs, const InputList& list);

}  // namespace synthesis
