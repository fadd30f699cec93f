// A storm of score updates, one every block, changing delay times short and
// long and adding and removing chains: with a reclaimer, nothing is destroyed
// on the audio thread whether the helper is done with each update before the
// next block or the blocks are rendered back to back (the helper then gets
// what processor it gets), no ring is refused its memory when the helper
// keeps up (when it does not, rings take ring memory not yet made resident,
// and only a full reservation is refused), and the ring memory comes down
// again once the storm is over. How much the blocks cost at the device's
// pace, with the helper starved or not, is BM_UpdateStorm's to measure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio_thread.hpp"
#include "engine/music_engine.hpp"
#include "engine/reclaimer.hpp"

namespace {

// A small deterministic generator, so that every run plays the same storm.
struct Dice {
    std::uint32_t state = 12345;
    std::uint32_t roll(std::uint32_t sides) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % sides;
    }
};

// Three to eight chains, each with a delay from 20 ms to 1.5 s (short rings)
// or up to 20 s (long ones), stereo or mono.
std::string storm_score(Dice& dice) {
    std::string score;
    const std::uint32_t chains = 3 + dice.roll(6);
    for (std::uint32_t c = 0; c < chains; ++c) {
        const std::uint32_t ms = dice.roll(4) == 0 ? 1500 + dice.roll(18500) : 20 + dice.roll(1480);
        score += "s" + std::to_string(c) + ": sin " + std::to_string(110 + 20 * c) +
                 ".0 >> pan 0.5 >> delayms " + std::to_string(ms) + " >> mul 0.1\n";
    }
    return score;
}

struct Storm {
    std::size_t destroyed_in_place;
    std::size_t refused;
    std::size_t late;
    std::size_t peak_ready;
};

Storm play_storm(engine::MusicEngine& engine, int blocks, bool helper_keeps_up) {
    Dice dice;
    for (int block = 0; block < blocks; ++block) {
        engine::set_score(engine, storm_score(dice));
        engine::render_block(engine, {});
        if (helper_keeps_up) engine.reclaimer->wait_until_idle();
    }
    const ring::RingPool* pool = engine.reclaimer->ring_pool();
    return Storm{engine.reclaimer->destroyed_in_place(), pool->refused(), pool->late(),
                 pool->peak_ready_bytes()};
}

// As a host sets the engine up (audio_thread.hpp), the rings' memory handed
// to the reclaimer.
engine::MusicEngine storm_engine() {
    engine::MusicEngine engine = engine::create_music_engine();
    engine.quantise_updates = false;
    engine::MemorySetUp memory = engine::set_up_memory();
    engine::Reclaimer::Sizes sizes;
    engine.reclaimer = std::make_unique<engine::Reclaimer>(sizes, std::move(memory.ring_pool));
    return engine;
}

class UpdateStorm : public ::testing::TestWithParam<bool> {};

TEST_P(UpdateStorm, NothingIsDestroyedInPlaceAndTheRingMemoryKeepsUp) {
    engine::MusicEngine engine = storm_engine();
    ASSERT_NE(engine.reclaimer->ring_pool(), nullptr);
    const bool helper_keeps_up = GetParam();
    const Storm storm = play_storm(engine, 600, helper_keeps_up);
    EXPECT_EQ(storm.destroyed_in_place, 0u);
    if (helper_keeps_up) {
        EXPECT_EQ(storm.refused, 0u);
    }
    RecordProperty("refused", static_cast<int>(storm.refused));
    RecordProperty("late", static_cast<int>(storm.late));
    // Once the storm is over, the memory past the margin goes back after a
    // while (the helper looks again four times a second while it lingers).
    engine::set_score(engine, "o: sin 440.0\n");
    const ring::RingPool* pool = engine.reclaimer->ring_pool();
    for (int look = 0; look < 100 && pool->ready_bytes() > (std::size_t{32} << 20); ++look) {
        engine::render_block(engine, {});  // takes the cleared storage back
        engine.reclaimer->wait_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(pool->high_water_bytes(), 0u);
    EXPECT_EQ(pool->ready_bytes(), std::size_t{32} << 20);  // the margin alone
    RecordProperty("peak_ready_mb", static_cast<int>(storm.peak_ready >> 20));
}

INSTANTIATE_TEST_SUITE_P(HelperKeepsUpAndBackToBack, UpdateStorm, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "HelperKeepsUp" : "BackToBack";
                         });

}  // namespace
