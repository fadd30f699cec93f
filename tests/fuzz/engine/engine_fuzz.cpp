// Any score handed to a playing engine is applied or refused, and the engine
// keeps rendering: never a crash, a hang or a stop. Each input is applied over
// the demo score (so mutations of it change a live graph) and rendered for a
// few blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/music_engine.hpp"

namespace {

const std::vector<float>& sample_data() {
    static const std::vector<float> data(2000, 0.25f);
    return data;
}

engine::MusicEngine fresh_engine() {
    engine::MusicEngine engine = engine::create_music_engine();
    for (const char* name : {"\\dum1", "\\duvum", "\\dn", "\\dum", "\\dumm", "\\dumdidum", "\\ndom",
                             "\\tumm", "\\smp"}) {
        engine.sample_table.insert_or_assign(name, engine::SampleEntry{sample_data(), 1, 44100});
    }
    engine.quantise_updates = false;
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view score(reinterpret_cast<const char*>(data), size);
    engine::MusicEngine engine = fresh_engine();
    // The first half of the input as the score in effect, the whole as its
    // replacement: an update that keeps, changes and drops nodes.
    engine::set_score(engine, score.substr(0, size / 2));
    engine::render_block(engine, {});
    engine::set_score(engine, score);
    for (int block = 0; block < 3; ++block) engine::render_block(engine, {});
    return 0;
}
