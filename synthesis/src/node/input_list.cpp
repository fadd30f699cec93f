/*
 * Keeps a node's ordered list of input indices in step with input messages, and finds the input
 * that modulates a node.
 */
#include "synthesis/input_list.hpp"

#include <string>
#include <variant>

#include "synthesis/invariant.hpp"

namespace synthesis {

// Returns true only for push, insert or clear. An insert position equal to the list's size
// appends; a larger one aborts through invariant_failure.
bool apply_input_message(InputList& list, const NodeMessage& message) {
    if (const auto* push = std::get_if<NodeMessage::InputPush>(&message)) {
        list.push_back(push->index);
        return true;
    }
    if (const auto* insert = std::get_if<NodeMessage::InputInsert>(&message)) {
        if (insert->position > list.size()) {
            invariant_failure("insertion index (is " + std::to_string(insert->position) +
                              ") should be <= len (is " + std::to_string(list.size()) + ")");
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(insert->position), insert->index);
        return true;
    }
    if (std::holds_alternative<NodeMessage::InputClear>(message)) {
        list.clear();
        return true;
    }
    return false;
}

// The first listed index is looked up through find. With an empty list, a sole input is used; with
// two inputs and an empty list, the result is null.
const NodeInput* modulating_input(const NodeInputs& inputs, const InputList& list) {
    if (!list.empty()) return inputs.find(list.front());
    if (inputs.size() == 1) return &inputs.first();
    return nullptr;
}

}  // namespace synthesis
