#pragma once

#include <cstdint>
#include <vector>

namespace synthesis {

// One sounding note of a message or pattern synth.
struct SynthVoice {
    std::uint64_t start;  // clock value at which the note started
    float frequency;      // Hz
};

// The frequency of a MIDI note: 440 * 2^((note - 69) / 12).
float note_frequency(float note);

// The voices of a message or pattern synth: naive sawtooths, each under a
// linear attack-then-decay envelope, at a fixed gain of 0.1. `phases` runs
// parallel to `voices`.
struct SynthVoices {
    std::vector<SynthVoice> voices;  // oldest first
    std::vector<float> phases;       // in [0, 1], one per voice

    void reserve(std::size_t count);
    void start(std::uint64_t clock, float note);
    void clear();
};

// Envelope lengths of one block: A = attack and D = decay in whole samples.
struct EnvelopeShape {
    float attack;  // seconds
    float decay;   // seconds
    float rate;    // sample rate as a float
    std::uint64_t attack_samples;
    std::uint64_t decay_samples;

    EnvelopeShape(float attack, float decay, std::uint64_t sample_rate);
};

// One output sample of every voice at `clock`: sums the sounding voices, steps
// their phases and removes the voices whose envelope has ended.
float render_voices(SynthVoices& synth, std::uint64_t clock, const EnvelopeShape& shape);

}  // namespace synthesis
