#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "synthesis/context.hpp"
#include "synthesis/input_list.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/node_message.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// The record of every compound voice (bd, hh, sn, sawsynth, squsynth,
// trisynth) and of the plate reverb: a private graph of basic nodes, fixed
// when the node is built, fed through an inner `pass` node and read from the
// inner destination. The voice classes wrap it; they differ only in the
// network their create function builds and in how they route parameters.
struct CompoundNode {
    SynthContext inner;        // made with SynthContextConfig::fixed_network
    InputList input_list;      // the outer node's inputs, in connection order
    std::uint32_t input_node;  // inner one-channel `pass` with no incoming edge

    // The size of a network: every node (the destination and the input node
    // included) and every edge it has once built.
    struct NetworkSize {
        std::uint32_t nodes;
        std::uint32_t edges;
    };

    // A fresh inner context (its two-channel destination at index 0) with the
    // input node added as its first node, with room for a network of `size`
    // and no more: a network that outgrows it still works, growing its
    // storage as it is built.
    static CompoundNode with_input_node(NetworkSize size);

    // Sends NodeMessage::ParamNumber (position, value) to the inner node the
    // tag names. A tag the constructor never inserted drops the message.
    void forward_number(std::string_view tag, std::uint8_t position, float value);
};

// The block routine of the six voices. With exactly one source it copies
// channel 0 of that source into the input node, renders the inner graph once
// and copies the inner destination's two channels out. Any other input count
// returns at once: the outputs repeat the previous block and nothing inside
// advances.
void compound_block(const NodeInputs& inputs, const InputList& input_list, std::uint32_t input_node,
                    SynthContext& inner, std::span<SampleBlock> outputs);

// compound_block with the record's fields.
void compound_process_block(CompoundNode& node, const NodeInputs& inputs,
                            std::span<SampleBlock> outputs);

// Feeds `signal` (silence when null) into the input node, renders the inner
// graph once and copies the inner destination out to as many of `outputs` as
// both have.
void render_inner(CompoundNode& node, const SampleBlock* signal, std::span<SampleBlock> outputs);

// The input-list messages the voices take: InputPush and InputInsert change
// the list; InputClear is ignored (the engine's insert at position 0 keeps
// position 0 current). Returns whether the message was one of the three.
bool apply_voice_input_message(InputList& list, const NodeMessage& message);

}  // namespace synthesis
