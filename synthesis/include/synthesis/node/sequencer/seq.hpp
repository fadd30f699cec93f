#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "language/score_model.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Step sequencer. Within each bar (240 / bpm seconds, divided by the speed) it
// emits one-sample pulses at its events' positions; a pulse's height is the
// pitch ratio 2^((note - 60) / 12) of the event's note (note 0 gives 0, a silent
// step). A note written as a reference (such as ~a) is read, frame by frame,
// from the referenced chain's input, found through `references`.
//
// An optional speed input at position 0 of the input list, in the form the
// `speed` node emits (frame 0 positive, frame 1 zero), sets the speed; it stays
// in force until another arrives. Writes output channel 0 only.
class seq final : public SynthNode {
public:
    static seq create(std::vector<language::SeqEvent> events);
    // The node with its reference map replaced.
    static seq with_reference_map(seq node, ReferenceMap references);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<language::SeqEvent> events;
    InputList input_list;
    ReferenceMap references;
    std::uint64_t sample_rate = 44100;
    std::uint64_t clock = 0;  // samples
    float speed = 1.0f;
    float bpm = 120.0f;

private:
    float event_ratio(const language::SeqEvent& event, const NodeInputs& inputs,
                      bool has_speed_input, std::size_t frame) const;
};

// The pulse height of a note: 2^((note - 60) / 12), and 0 for note 0.
float note_ratio(float note);

}  // namespace synthesis
