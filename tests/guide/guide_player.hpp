// Plays a score through the music engine as the demo does: the demo's ten
// recordings in the sample table, updates at the bar, and each block's status
// printed as the demo prints it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/music_engine.hpp"
#include "soundtrack/decoded_samples.hpp"
#include "soundtrack/engine_status.hpp"

namespace guide_test {

// One bar at 120 beats per minute is 88200 frames, 689 and a bit blocks.
inline constexpr std::size_t kBlocksPerBar = 88200 / 128 + 1;

inline const engine::SampleTable& demo_samples() {
    static const engine::SampleTable table = [] {
        engine::SampleTable samples;
        auto decoded = demo::decode_embedded_samples();
        if (std::holds_alternative<demo::WavError>(decoded)) {
            ADD_FAILURE() << "the demo's recordings do not decode";
            return samples;
        }
        for (const demo::DecodedSample& sample :
             std::get<std::vector<demo::DecodedSample>>(decoded)) {
            samples.insert_or_assign(std::string(sample.name), sample.entry);
        }
        return samples;
    }();
    return table;
}

// The line the demo prints for a status, without the zero bytes of the
// message field's padding (invisible where it is shown) and the line break.
inline std::string printed_line(const engine::EngineStatus& status) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return "(no temporary file to print to)";
    demo::print_engine_status(demo::status_bytes(status), file);
    std::string out(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    out.resize(std::fread(out.data(), 1, out.size(), file));
    std::fclose(file);
    std::erase(out, '\0');
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct Report {
    std::size_t block;  // counted from the start of the run
    std::uint8_t kind;
    std::string line;
};

// What some blocks of one engine gave.
struct Playback {
    std::vector<float> left;  // channel 0, the channel the demo plays
    std::vector<Report> reports;
    bool finite = true;

    // The largest magnitude of channel 0 from block `from` on.
    float peak_from(std::size_t from) const {
        float loudest = 0.0f;
        for (std::size_t i = from * 128; i < left.size(); ++i) {
            loudest = std::max(loudest, std::fabs(left[i]));
        }
        return loudest;
    }
};

class Player {
public:
    Player() : engine_(engine::create_music_engine()) { engine_.sample_table = demo_samples(); }

    void set(std::string_view score) { engine::set_score(engine_, score); }

    Playback play(std::size_t blocks) {
        Playback run;
        run.left.reserve(blocks * 128);
        for (std::size_t b = 0; b < blocks; ++b) {
            const engine::BlockOutput out = engine::render_block(engine_, {});
            if (out.status.kind() != 0) {
                run.reports.push_back(Report{b, out.status.kind(), printed_line(out.status)});
            }
            for (const synthesis::SampleBlock& channel : out.output) {
                for (float s : channel) run.finite = run.finite && std::isfinite(s);
            }
            run.left.insert(run.left.end(), out.output[0].begin(), out.output[0].end());
        }
        return run;
    }

    engine::MusicEngine& engine() { return engine_; }

private:
    engine::MusicEngine engine_;
};

}  // namespace guide_test
