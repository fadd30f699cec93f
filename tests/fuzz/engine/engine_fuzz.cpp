// Any score handed to a playing engine is applied or refused, and the engine
// keeps rendering: never a crash, a hang or a stop, and never a sample on the
// output that is not a finite number. Each input is applied over
// the demo score (so mutations of it change a live graph) and rendered for a
// few blocks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

void render_finite(engine::MusicEngine& engine) {
    const engine::BlockOutput out = engine::render_block(engine, {});
    for (const synthesis::SampleBlock& channel : out.output) {
        for (float s : channel) {
            if (!std::isfinite(s)) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view score(reinterpret_cast<const char*>(data), size);
    engine::MusicEngine engine = fresh_engine();
    // The first half of the input as the score in effect, the whole as its
    // replacement: an update that keeps, changes and drops nodes.
    engine::set_score(engine, score.substr(0, size / 2));
    render_finite(engine);
    engine::set_score(engine, score);
    for (int block = 0; block < 3; ++block) render_finite(engine);
    return 0;
}
