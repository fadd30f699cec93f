// A storm of score updates, one every block, changing delay times short and
// long and adding and removing chains: with a reclaimer, nothing is destroyed
// on the audio thread whether the blocks are paced at the device's period or
// rendered back to back (as offline), no ring is refused its memory when they
// are paced (back to back, the helper may not keep up: a ring is then refused
// by the pool and takes a heap block, never a mapping or a wait), and the ring memory
// comes down again once the storm is over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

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
    std::size_t peak_ready;
};

Storm play_storm(engine::MusicEngine& engine, int blocks, bool paced) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::microseconds(2902);  // 128 frames at 44.1 kHz
    Dice dice;
    auto next = Clock::now();
    for (int block = 0; block < blocks; ++block) {
        engine::set_score(engine, storm_score(dice));
        engine::render_block(engine, {});
        if (paced) {
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
    }
    const ring::RingPool* pool = engine.reclaimer->ring_pool();
    return Storm{engine.reclaimer->destroyed_in_place(), pool->refused(), pool->peak_ready_bytes()};
}

engine::MusicEngine storm_engine() {
    engine::MusicEngine engine = engine::create_music_engine();
    engine.quantise_updates = false;
    engine::Reclaimer::Sizes sizes;
    sizes.rings.linger = std::chrono::milliseconds(500);
    engine.reclaimer = std::make_unique<engine::Reclaimer>(sizes);
    return engine;
}

class UpdateStorm : public ::testing::TestWithParam<bool> {};

TEST_P(UpdateStorm, NothingIsDestroyedInPlaceAndTheRingMemoryKeepsUp) {
    engine::MusicEngine engine = storm_engine();
    const Storm storm = play_storm(engine, 600, GetParam());
    EXPECT_EQ(storm.destroyed_in_place, 0u);
    const bool paced = GetParam();
    if (paced) {
        EXPECT_EQ(storm.refused, 0u);
    }
    RecordProperty("refused", static_cast<int>(storm.refused));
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

INSTANTIATE_TEST_SUITE_P(PacedAndBackToBack, UpdateStorm, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Paced" : "BackToBack";
                         });

}  // namespace
