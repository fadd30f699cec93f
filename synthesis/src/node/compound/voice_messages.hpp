#pragma once

#include <string_view>
#include <utility>
#include <variant>

#include "synthesis/node/compound/compound_node.hpp"

namespace synthesis {

// The drums' one parameter, the decay at position 0, is the decay (position 1)
// of the amplitude envelope tagged "d".
inline void receive_drum_message(CompoundNode& node, const NodeMessage& message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) node.forward_number("d", 1, number->value);
        return;
    }
    apply_voice_input_message(node.input_list, message);
}

// The pitched voices' attack (position 0) and decay (position 1) go to the same
// positions of their envelope, tagged `tag`.
inline void receive_pitched_message(CompoundNode& node, const NodeMessage& message,
                                    std::string_view tag) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position <= 1) node.forward_number(tag, number->position, number->value);
        return;
    }
    apply_voice_input_message(node.input_list, message);
}

}  // namespace synthesis
