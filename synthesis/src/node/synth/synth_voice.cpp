/*
 * Mixes note voices for the synths. A voice records its start sample and frequency, with its phase
 * kept in a parallel vector. Each render_voices call produces one sample, advancing every phase
 * and dropping voices whose envelope has ended.
 */
#include "synthesis/node/synth/synth_voice.hpp"

#include <algorithm>
#include <cmath>

#include "synthesis/convert.hpp"

namespace synthesis {

// Uses equal-tempered note numbers with note 69 at 440 Hz, so note 81 gives 880.
float note_frequency(float note) { return 440.0f * std::exp2f((note - 69.0f) / 12.0f); }

void SynthVoices::reserve(std::size_t count) {
    voices.reserve(count);
    phases.reserve(count);
}

void SynthVoices::start(std::uint64_t clock, float note) {
    voices.push_back(SynthVoice{clock, note_frequency(note)});
    phases.push_back(0.0f);
}

void SynthVoices::clear() {
    voices.clear();
    phases.clear();
}

EnvelopeShape::EnvelopeShape(float attack, float decay, std::uint64_t sample_rate)
    : attack(attack),
      decay(decay),
      rate(static_cast<float>(sample_rate)),
      attack_samples(saturating_u64(attack * static_cast<float>(sample_rate))),
      decay_samples(saturating_u64(decay * static_cast<float>(sample_rate))) {}

float render_voices(SynthVoices& synth, std::uint64_t clock, const EnvelopeShape& shape) {
    const std::uint64_t total = saturating_u64((shape.attack + shape.decay) * shape.rate);
    const std::size_t count = std::min(synth.voices.size(), synth.phases.size());
    float sum = 0.0f;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const SynthVoice voice = synth.voices[j];
        const std::uint64_t d = clock - voice.start;
        if (d > total) continue;  // finished
        float envelope = 0.0f;
        // The envelope is a triangle. For example, attack 0.25 s and decay 0.75 s at 100 Hz give
        // attack_samples 25 and total 100; d = 10 yields 10 / 25 = 0.4, and d = 70 yields 30 / 75
        // = 0.4.
        if (d <= shape.attack_samples) {
            if (shape.attack_samples != 0)
                envelope = static_cast<float>(d) / (shape.attack * shape.rate);
        } else if (shape.decay_samples != 0) {
            envelope = static_cast<float>(total - d) / (shape.decay * shape.rate);
        }
        const float u = synth.phases[j];
        // A sawtooth made from the phase, 2u - 1, scaled by the envelope and by 0.1.
        sum += (2.0f * u - 1.0f) * envelope * 0.1f;
        float next = u + voice.frequency / shape.rate;
        if (next > 1.0f) next -= 1.0f;
        // Surviving voices are moved down in place; kept never passes j, so no unread voice is
        // overwritten.
        synth.voices[kept] = voice;
        synth.phases[kept] = next;
        ++kept;
    }
    synth.voices.resize(kept);
    synth.phases.resize(kept);
    return sum;
}

}  // namespace synthesis
