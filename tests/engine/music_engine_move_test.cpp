// An engine with its reclaimer can be moved, swapped, destroyed and have its
// reclaimer replaced at any block: its rings keep the ring memory they took
// alive, whatever goes first. (Run under AddressSanitizer, these catch a ring
// writing to memory already unmapped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/music_engine.hpp"
#include "engine/reclaimer.hpp"

namespace {

// Long rings (3.5 s, 1.2 s), a short one (250 ms, from the ring memory too)
// and one small enough for the heap (40 ms).
const std::string kScore =
    "a: sin 220.0 >> delayms 3500 >> mul 0.2\n"
    "b: saw 110.0 >> delayms 1200 >> delayms 250 >> mul 0.2\n"
    "c: sin 330.0 >> delayms 40 >> mul 0.2\n";
// The same chains with every delay changed: each ring is replaced.
const std::string kChanged =
    "a: sin 220.0 >> delayms 3100 >> mul 0.2\n"
    "b: saw 110.0 >> delayms 1300 >> delayms 260 >> mul 0.2\n"
    "c: sin 330.0 >> delayms 45 >> mul 0.2\n";

engine::Reclaimer::Sizes small_reclaimer() {
    engine::Reclaimer::Sizes sizes;
    sizes.rings = {std::size_t{256} << 20, std::size_t{8} << 20, std::size_t{4} << 20,
                   std::chrono::seconds(0)};
    return sizes;
}

engine::MusicEngine engine_with(bool reclaimer) {
    engine::MusicEngine made = engine::create_music_engine();
    made.quantise_updates = false;
    if (reclaimer) made.reclaimer = std::make_unique<engine::Reclaimer>(small_reclaimer());
    return made;
}

std::vector<float> render(engine::MusicEngine& engine, int blocks) {
    std::vector<float> samples;
    for (int i = 0; i < blocks; ++i) {
        const engine::BlockOutput out = engine::render_block(engine, {});
        samples.insert(samples.end(), out.output[0].begin(), out.output[0].end());
    }
    return samples;
}

// An engine that has played `score` for `blocks` blocks, then changed every
// delay: its old rings are on their way back to the ring memory.
engine::MusicEngine playing(bool reclaimer, int blocks, const std::string& score = kScore) {
    engine::MusicEngine engine = engine_with(reclaimer);
    engine::set_score(engine, score);
    render(engine, blocks);
    engine::set_score(engine, kChanged);
    render(engine, 1);
    return engine;
}

class AtAnyBlock : public ::testing::TestWithParam<int> {};

TEST_P(AtAnyBlock, AnEngineMovedOverAPlayingOneStartsAfresh) {
    engine::MusicEngine engine = playing(true, GetParam());
    engine = engine::create_music_engine();
    EXPECT_EQ(engine.reclaimer, nullptr);
    // A new reclaimer and a score again: it plays as a fresh engine does.
    engine.quantise_updates = false;
    engine.reclaimer = std::make_unique<engine::Reclaimer>(small_reclaimer());
    engine::set_score(engine, kScore);
    engine::MusicEngine fresh = engine_with(false);
    engine::set_score(fresh, kScore);
    const std::vector<float> played = render(engine, 200);
    EXPECT_EQ(played, render(fresh, 200));
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float s) { return s != 0.0f; }));
    // And a playing engine over a playing one.
    engine = playing(true, GetParam() + 3);
    render(engine, 20);
}

TEST_P(AtAnyBlock, SwappedEnginesEachPlayOnAsTheOtherWould) {
    engine::MusicEngine a = playing(true, GetParam());
    engine::MusicEngine b = playing(true, GetParam() + 7, kChanged);
    engine::MusicEngine a_alone = playing(false, GetParam());
    engine::MusicEngine b_alone = playing(false, GetParam() + 7, kChanged);
    std::swap(a, b);
    // Updates after the swap take each engine's own ring memory and give
    // the old rings back to the memory they came from.
    for (engine::MusicEngine* engine : {&a, &b, &a_alone, &b_alone}) {
        engine::set_score(*engine, kScore);
    }
    EXPECT_EQ(render(a, 100), render(b_alone, 100));
    EXPECT_EQ(render(b, 100), render(a_alone, 100));
}

TEST_P(AtAnyBlock, AnEngineIsDestroyedWithItsReclaimer) {
    // Right after an update that released rings, and one block later.
    { const engine::MusicEngine engine = playing(true, GetParam()); }
    {
        engine::MusicEngine engine = playing(true, GetParam());
        render(engine, 1);
    }
    // Its reclaimer idle: the released rings already cleared and reused.
    engine::MusicEngine engine = playing(true, GetParam());
    engine.reclaimer->wait_until_idle();
    engine::set_score(engine, kScore);
    render(engine, 2);
}

// The reclaimer may go (and another come) while the engine's rings still use
// the memory the first one gave them; not a sample changes.
TEST_P(AtAnyBlock, TheReclaimerIsReplacedWhileRingsUseItsMemory) {
    engine::MusicEngine engine = playing(true, GetParam());
    engine::MusicEngine alone = playing(false, GetParam());
    engine.reclaimer.reset();
    EXPECT_EQ(render(engine, 30), render(alone, 30));
    // Without a reclaimer, the update releases the old rings here.
    engine::set_score(engine, kScore);
    engine::set_score(alone, kScore);
    EXPECT_EQ(render(engine, 30), render(alone, 30));
    engine.reclaimer = std::make_unique<engine::Reclaimer>(small_reclaimer());
    engine::set_score(engine, kChanged);
    engine::set_score(alone, kChanged);
    EXPECT_EQ(render(engine, 30), render(alone, 30));
    // Gone again with rings from the second one in the graph.
    engine.reclaimer = std::make_unique<engine::Reclaimer>(small_reclaimer());
    engine::set_score(engine, kScore);
    engine::set_score(alone, kScore);
    EXPECT_EQ(render(engine, 30), render(alone, 30));
}

INSTANTIATE_TEST_SUITE_P(MusicEngineMove, AtAnyBlock, ::testing::Values(0, 1, 2, 17));

}  // namespace
