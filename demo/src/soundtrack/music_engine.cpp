/*
 * Builds the soundtrack's engine. It decodes every embedded sample and registers each one under
 * its score name with insert_or_assign, so a later row with the same name replaces an earlier one;
 * then it hands in the score. A decode error stops the program before the score is set.
 */
#include "soundtrack/music_engine.hpp"

#include <string>
#include <variant>

#include "fatal.hpp"
#include "soundtrack/decoded_samples.hpp"
#include "soundtrack/embedded_samples.hpp"

namespace demo {

engine::MusicEngine build_music_engine() {
    engine::MusicEngine music = engine::create_music_engine();
    auto decoded = decode_embedded_samples();
    if (const auto* error = std::get_if<WavError>(&decoded)) {
        stop_program("wav loading failed", error->description);
    }
    for (const DecodedSample& sample : std::get<std::vector<DecodedSample>>(decoded)) {
        music.sample_table.insert_or_assign(std::string(sample.name), sample.entry);
    }
    engine::set_score(music, embedded_score());
    return music;
}

}  // namespace demo
