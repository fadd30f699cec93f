// Score updates inside an audio block hand what they release to the
// reclaimer: the audio thread frees no large block and unmaps nothing, in the
// blocks that apply updates as in the steady blocks between them. And the
// reclaimer changes no sample.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/music_engine.hpp"
#include "engine/reclaimer.hpp"
#include "free_counter.hpp"

namespace {

using free_test::Frees;

std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

const std::string kOutput = "o: mix ~load ~boing ~music ~noiz ~spaceduu ~endingduu";

// The demo with `chains` more sines mixed into o.
std::string with_sines(int chains) {
    std::string lines, mix;
    for (int n = 0; n < chains; ++n) {
        lines +=
            "~c" + std::to_string(n) + ": sin " + std::to_string(110 + 3 * n) + " >> mul 0.001\n";
        mix += " ~c" + std::to_string(n);
    }
    return replaced(demo_score(), kOutput, kOutput + mix) + lines;
}

std::string voices_into_plate(int chains) {
    std::string score;
    for (int n = 0; n < chains; ++n) {
        score += "~v" + std::to_string(n) + ": seq 48 55 _ 60 >> sawsynth 0.01 0.3 >> lpf " +
                 std::to_string(400 + 10 * n) + " 1.0 >> mul 0.005\n";
    }
    return score + "o: mix ~v.. >> plate 0.2\n";
}

// One step of a session: the score handed in at `seconds`, applied at the
// next bar; `status` the kind of status the applying block reports.
struct Step {
    const char* what;
    double seconds;
    std::string score;
    int status = 0;
};

std::vector<Step> session() {
    const std::string demo = demo_score();
    return {
        {"the demo score, first block", 0, demo},
        {"the ending's delay 1 ms longer", 60, replaced(demo, "delayms 51000", "delayms 51001")},
        {"300 sine chains added", 62, with_sines(300)},
        {"the sine chains removed", 64, demo},
        {"200 voices into a plate instead", 66, voices_into_plate(200)},
        {"a missing reference, rolled back", 68, demo + "~x: sin ~nowhere\n", 3},
        {"the demo again", 70, demo},
    };
}

engine::MusicEngine demo_engine(bool with_reclaimer) {
    static const std::vector<float> sample(30000, 0.25f);
    engine::MusicEngine engine = engine::create_music_engine();
    for (const char* name :
         {"\\dum1", "\\duvum", "\\dn", "\\dum", "\\dumm", "\\dumdidum", "\\ndom", "\\tumm"}) {
        engine.sample_table.insert_or_assign(name, engine::SampleEntry{sample, 1, 44100});
    }
    if (with_reclaimer) {
        // As a host makes it: every ring the updates build takes the ring
        // memory made ready ahead, and goes back without a free or an unmap
        // on the audio thread.
        engine.reclaimer = std::make_unique<engine::Reclaimer>();
    }
    return engine;
}

struct Played {
    std::vector<Frees> updates;  // per step: the block that applied it
    Frees steady;                // every other block
    std::vector<int> statuses;
    std::vector<float> samples;  // channel 0 of every block
};

// Renders one block, counting what it frees, and keeps its samples.
Frees counted_block(engine::MusicEngine& engine, Played& played, int& status) {
    engine::BlockOutput out{};
    const Frees frees = free_test::frees_during([&] { out = engine::render_block(engine, {}); });
    status = out.status.kind();
    played.samples.insert(played.samples.end(), out.output[0].begin(), out.output[0].end());
    return frees;
}

Played play_session(bool with_reclaimer) {
    engine::MusicEngine engine = demo_engine(with_reclaimer);
    Played played;
    int status = 0;
    for (const Step& step : session()) {
        while (static_cast<double>(engine.clock) < step.seconds * 44100) {
            const Frees frees = counted_block(engine, played, status);
            played.steady.all += frees.all;
            played.steady.large += frees.large;
            played.steady.unmapped += frees.unmapped;
        }
        engine::set_score(engine, step.score);
        while (engine.update_pending) {
            const Frees frees = counted_block(engine, played, status);
            if (!engine.update_pending) {
                played.updates.push_back(frees);
                played.statuses.push_back(status);
            }
        }
    }
    return played;
}

// Each session once for the whole program: they take seconds.
const Played& session_played(bool with_reclaimer) {
    static const Played with = play_session(true);
    static const Played without = play_session(false);
    return with_reclaimer ? with : without;
}

TEST(UpdateBlocksFree, NothingLargeOnTheAudioThreadWithAReclaimer) {
    const Played& played = session_played(true);
    const std::vector<Step> steps = session();
    ASSERT_EQ(played.updates.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(played.statuses[i], steps[i].status) << steps[i].what;
        EXPECT_EQ(played.updates[i].large, 0u) << steps[i].what;
        EXPECT_EQ(played.updates[i].unmapped, 0u) << steps[i].what;
    }
    // Steady blocks free nothing at all.
    EXPECT_EQ(played.steady, Frees{});
}

// The counts see what an engine without a reclaimer frees in place: the old
// rings, the removed nodes.
TEST(UpdateBlocksFree, WithoutAReclaimerTheUpdatesFreeInPlace) {
    const Played& played = session_played(false);
    ASSERT_EQ(played.updates.size(), session().size());
    EXPECT_GE(played.updates[1].unmapped, 2u);  // the two 9 MB rings
    EXPECT_GT(played.updates[3].large + played.updates[3].unmapped, 0u);
    EXPECT_GT(played.updates[6].large + played.updates[6].unmapped, 0u);
}

TEST(UpdateBlocksFree, TheReclaimerChangesNoSample) {
    const Played& with = session_played(true);
    const Played& without = session_played(false);
    EXPECT_EQ(with.statuses, without.statuses);
    ASSERT_EQ(with.samples.size(), without.samples.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < with.samples.size(); ++i) {
        differing += std::memcmp(&with.samples[i], &without.samples[i], sizeof(float)) != 0;
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
