#include "scenarios.hpp"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bench_host.hpp"
#include "bench_scores.hpp"
#include "update_storm.hpp"

namespace engine_bench {
namespace {

constexpr double kRate = 44100.0;

// Page faults the calling thread has taken so far.
long thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Block {
    double ms = 0;
    long faults = 0;
};

volatile float sink;

Block measure_block(engine::MusicEngine& engine) {
    const long faults = thread_faults();
    const auto start = std::chrono::steady_clock::now();
    const engine::BlockOutput out = engine::render_block(engine, {});
    const auto end = std::chrono::steady_clock::now();
    sink = out.output[0][0];
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            thread_faults() - faults};
}

void play_until(engine::MusicEngine& engine, double seconds) {
    while (static_cast<double>(engine.clock) < seconds * kRate) engine::render_block(engine, {});
}

// Runs `body` on a thread of its own, as the program's audio thread runs the
// engine, after the host's preparation of that thread.
Figures on_audio_thread(engine::MusicEngine& engine,
                        const std::function<Figures(engine::MusicEngine&)>& body) {
    Figures figures;
    std::thread audio([&] {
        pthread_setname_np(pthread_self(), "audio");
        prepare_audio_thread(engine);
        // The measuring itself (the clock's and the counters' first calls
        // fault in pages of their own) stays out of the blocks measured.
        thread_faults();
        sink = static_cast<float>(std::chrono::steady_clock::now().time_since_epoch().count());
        figures = body(engine);
    });
    audio.join();
    return figures;
}

Figures block_figures(const Block& block) {
    return {{"ms", block.ms}, {"faults", double(block.faults)}};
}

Figures first_block(const std::string& score) {
    engine::MusicEngine engine = host_engine(score);
    return on_audio_thread(engine,
                           [](engine::MusicEngine& e) { return block_figures(measure_block(e)); });
}

// Plays the demo for `seconds`, hands in `score` and measures the block that
// applies it (the first one past the next bar).
Figures update_at(double seconds, const std::string& score) {
    engine::MusicEngine engine = host_engine(demo_score());
    return on_audio_thread(engine, [&](engine::MusicEngine& e) {
        play_until(e, seconds);
        engine::set_score(e, score);
        for (;;) {
            const Block block = measure_block(e);
            if (!e.update_pending) return block_figures(block);
        }
    });
}

// Steady blocks of the demo from 5 s to 71 s: how many take a page fault, how
// many faults in all, and the mean block time.
Figures steady_faults() {
    engine::MusicEngine engine = host_engine(demo_score());
    return on_audio_thread(engine, [](engine::MusicEngine& e) {
        play_until(e, 5.0);
        long faulting = 0, faults = 0, blocks = 0;
        double total_ms = 0;
        while (static_cast<double>(e.clock) < 71.0 * kRate) {
            const Block block = measure_block(e);
            faulting += block.faults > 0;
            faults += block.faults;
            total_ms += block.ms;
            ++blocks;
        }
        return Figures{{"ms", total_ms / static_cast<double>(blocks)},
                       {"faulting_blocks", double(faulting)},
                       {"faults", double(faults)}};
    });
}

// A saw through a delay of `seconds`, replaced by silence, and 3 s later a
// new delay as long of silence, whose ring takes the storage the old one
// wrote (given back to the system when it wrote a megabyte or more), all at
// the device's pace: how many blocks took a page fault from 1 s after the
// new delay's update until it had written its whole ring, and how many of
// its samples were not zero.
Figures delay_taken_again(int seconds) {
    const std::string delay = " >> delayms " + std::to_string(seconds * 1000);
    engine::MusicEngine engine = host_engine("o: saw 220" + delay + " >> mul 0.5");
    engine.quantise_updates = false;
    return on_audio_thread(engine, [&](engine::MusicEngine& e) {
        const int per_second = static_cast<int>(kRate / 128.0);
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        play_paced(e, (seconds + 1) * per_second, deadline);
        engine::set_score(e, "o: sin 440 >> mul 0");
        play_paced(e, 3 * per_second, deadline);
        engine::set_score(e, "o: sin 440 >> mul 0" + delay);
        play_paced(e, per_second, deadline);
        long faulting = 0, faults = 0, nonzero = 0;
        play_paced(e, seconds * per_second, deadline,
                   [&](const engine::BlockOutput& out, long block_faults) {
                       faulting += block_faults > 0;
                       faults += block_faults;
                       for (const float s : out.output[0]) nonzero += s != 0.0f;
                   });
        const ring::RingPool* rings = e.reclaimer->ring_pool();
        return Figures{{"ms", 0.0},
                       {"faulting_blocks", double(faulting)},
                       {"faults", double(faults)},
                       {"nonzero_samples", double(nonzero)},
                       {"late", rings ? double(rings->late()) : -1.0},
                       {"discarded_mb", rings ? double(rings->discarded_bytes() >> 20) : -1.0}};
    });
}

}  // namespace

Figures run_scenario(const std::string& name) {
    const std::string again = "delay_taken_again_";
    if (name.rfind(again, 0) == 0) return delay_taken_again(std::stoi(name.substr(again.size())));
    if (name == "first_block") return first_block(demo_score());
    if (name == "voices_first_block") return first_block(voices_into_plate(200));
    if (name == "ending_delay_update") return update_at(60.0, demo_score_with_longer_ending());
    if (name == "sines_update") return update_at(10.0, demo_score_with_sines(300));
    if (name == "steady_faults") return steady_faults();
    if (name == "voices_1000_update") return update_at(10.0, voices_into_plate(1000));
    if (name == "update_storm") return update_storm(3000, false);
    if (name == "update_storm_starved") return update_storm(2000, true);
    return {};
}

}  // namespace engine_bench
