/*
 * Builds every update's score from the demo text by replacing or appending lines, with kinds,
 * sizes and gaps drawn from one seeded generator held in Storm. update_storm runs an audio thread
 * that plays 10 s of the demo at the device's pace, then for `blocks` blocks hands in a new update
 * whenever none is pending and the countdown to the next one has run out. Around each render it
 * samples the block's time, page faults, voluntary switches and mappings, and files them under the
 * pending kind only in the block that clears update_pending. The kind in flight (`pending`) and
 * the one applied before it (`last`) decide what is drawn next.
 */
#include "update_storm.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.hpp"
#include "bench_scores.hpp"
#include "busy_cores.hpp"
#include "mapping_counter.hpp"

namespace engine_bench {
namespace {

// 128 × 10⁹ / 44100 is 2902494.33 ns; integer division truncates it to 2902494, so the paced
// period runs a third of a nanosecond short each block.
constexpr long kPeriodNs = 128L * 1'000'000'000L / 44100L;

// Must match the demo's output line exactly, since mixed_in finds and extends it.
const std::string kOutput = "o: mix ~load ~boing ~music ~noiz ~spaceduu ~endingduu";

// Replaces only the first occurrence; if `from` is absent, find gives npos and
// std::string::replace throws std::out_of_range, so every caller's text must hold `from`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// Appends the names in `mix` to the output line and the chain lines at the end, so " ~hot" gives
// "o: mix ~load … ~endingduu ~hot".
std::string mixed_in(const std::string& score, const std::string& lines, const std::string& mix) {
    return replaced(score, kOutput, kOutput + mix) + lines;
}

// The kinds of update, and a random score of each.
// Revived last: it is never drawn, it follows an overflow.
enum Kind {
    LongDelay,
    ShortDelay,
    SinesAdded,
    SinesRemoved,
    Voices,
    Overflow,
    RolledBack,
    Broken,
    Revived,
    // Doubles as the array size and as "no update pending"; draws span 0 to Revived - 1, so
    // Revived must stay last before it.
    kKinds
};
// In Kind order; each name becomes the suffix of that kind's figure keys.
constexpr const char* kKindNames[kKinds] = {"long_delay",    "short_delay",  "sines_added",
                                            "sines_removed", "voices_plate", "overflow",
                                            "rolled_back",   "broken",       "revived"};

struct Storm {
    // A fixed seed, so every run's draws start from the same state.
    std::mt19937 random{22};
    std::string demo = demo_score();

    // Both bounds are inclusive.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string sines(int chains) {
        std::string lines, mix;
        for (int n = 0; n < chains; ++n) {
            // Each chain is a sine between 110 and 1010 Hz at a thousandth of full scale.
            lines += "~c" + std::to_string(n) + ": sin " + std::to_string(110 + between(0, 900)) +
                     " >> mul 0.001\n";
            mix += " ~c" + std::to_string(n);
        }
        return mixed_in(demo, lines, mix);
    }

    std::string score_of(Kind kind) {
        switch (kind) {
            // Relies on the demo holding "delayms 51000" (and, below, "delayms 2000").
            case LongDelay:
                return replaced(demo, "delayms 51000",
                                "delayms " + std::to_string(between(2000, 51000)));
            case ShortDelay:
                return replaced(demo, "delayms 2000",
                                "delayms " + std::to_string(between(20, 1400)));
            case SinesAdded:
                return sines(between(300, 400));
            case SinesRemoved:
                // The demo itself: after SinesAdded this drops those chains, and when the demo is
                // already playing, set_score leaves nothing pending.
                return demo;
            case Voices: {
                std::string score;
                const int chains = between(100, 200);
                for (int n = 0; n < chains; ++n) {
                    score += "~v" + std::to_string(n) +
                             ": seq 48 55 _ 60 >> sawsynth 0.01 0.3 >> lpf " +
                             std::to_string(between(300, 3000)) + " 1.0 >> mul 0.005\n";
                }
                return score + "o: mix ~v.. >> plate 0.2\n";
            }
            case Overflow:
                return mixed_in(demo, "~hot: saw 220 >> lpf 30000 1 >> mul 0.2\n", " ~hot");
            // The same chain as Overflow with its cutoff drawn between 500 and 5000 instead of
            // 30000.
            case Revived:
                return mixed_in(demo,
                                "~hot: saw 220 >> lpf " + std::to_string(between(500, 5000)) +
                                    " 1 >> mul 0.2\n",
                                " ~hot");
            case RolledBack:
                // A reference to ~nowhere, which no line of the score defines.
                return demo + "~x: sin ~nowhere\n";
            case Broken:
                return demo + "~x: sin >> >>\n";
            case kKinds:
                break;
        }
        // Reached only for kKinds, which is never drawn.
        return demo;
    }
};

// A change in this count across a block means the thread gave up the processor during it.
long voluntary_switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

long thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void add_period(timespec& when) {
    when.tv_nsec += kPeriodNs;
    while (when.tv_nsec >= 1'000'000'000L) {
        when.tv_nsec -= 1'000'000'000L;
        ++when.tv_sec;
    }
}

// Blocks of 128 frames in `seconds`.
int blocks_in(double seconds) { return static_cast<int>(seconds * 44100.0 / 128.0); }

// The audio thread at the real-time priority the program's stream asks for;
// false when the system refuses it.
bool run_real_time() {
    sched_param param{};
    // SCHED_FIFO at priority 4; without the privilege the call fails and the thread keeps its
    // normal policy.
    param.sched_priority = 4;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace

// Absolute deadlines keep render time from adding drift; after an overrun, clock_nanosleep returns
// at once, and the pace catches up on the next block.
void play_paced(engine::MusicEngine& engine, int blocks, timespec& deadline,
                const std::function<void(const engine::BlockOutput&, long)>& each) {
    for (int block = 0; block < blocks; ++block) {
        const long faults = thread_faults();
        const engine::BlockOutput out = engine::render_block(engine, {});
        // The fault count covers the render only, not the callback.
        if (each) each(out, thread_faults() - faults);
        add_period(deadline);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
}

double resident_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The kB figure after the field name: "VmRSS:   51200 kB" gives 51200 / 1024 = 50.0; stod
        // skips the spaces and stops at " kB". A missing field gives 0.
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

Figures update_storm(int blocks, bool starved) {
    // Pinned before the engine's threads are made, so that they inherit it.
    std::optional<BusyCores> busy;
    // Per the header, two cores and eight busy processes at normal priority.
    if (starved) busy.emplace(2, 8);
    Storm storm;
    engine::MusicEngine engine = host_engine(storm.demo);
    engine.quantise_updates = false;
    Figures figures;
    std::thread audio([&] {
        pthread_setname_np(pthread_self(), "audio");
        // Short-circuit: an unstarved run never asks for real-time priority and records 0.
        figures["audio_real_time"] = starved && run_real_time();
        prepare_audio_thread(engine);
        long faults[kKinds] = {};
        long faults_all = 0;
        double worst[kKinds] = {};
        std::vector<double> times[kKinds];
        int updates[kKinds] = {};
        int blocked_by_kind[kKinds] = {};
        int blocked = 0, blocked_steady = 0, blocked_mapping = 0, mapping = 0;
        double worst_all = 0;
        Kind pending = kKinds;
        Kind last = kKinds;
        int next_update = 1;
        // The first block builds the demo; the storm starts after 10 s of it.
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        play_paced(engine, blocks_in(10.0), deadline);
        figures["rss_demo_mb"] = resident_mb("VmRSS:");
        for (int block = 0; block < blocks; ++block) {
            // The countdown moves only while nothing is pending; set to 1 at a draw, the next draw
            // comes in the first block after that update applies.
            if (pending == kKinds && --next_update <= 0) {
                // A revival follows an overflow, and only an overflow.
                pending =
                    last == Overflow ? Revived : static_cast<Kind>(storm.between(0, Revived - 1));
                engine::set_score(engine, storm.score_of(pending));
                // An identical score leaves nothing pending, so nothing is waited for or counted.
                if (!engine.update_pending) pending = kKinds;  // the same text again
                next_update = storm.between(1, 3);
            }
            // Sampled before the render: a block counts as an update's block only if an update was
            // pending before it and none is after.
            const bool applies = engine.update_pending;
            const long waits = voluntary_switches();
            const long mapped = mappings_so_far();
            const long faulted = thread_faults();
            const auto start = std::chrono::steady_clock::now();
            engine::render_block(engine, {});
            const auto end = std::chrono::steady_clock::now();
            const long block_faults = thread_faults() - faulted;
            const bool waited = voluntary_switches() != waits;
            const bool maps = mappings_so_far() != mapped;
            if (applies && !engine.update_pending) {
                const double ms = std::chrono::duration<double, std::milli>(end - start).count();
                worst[pending] = std::max(worst[pending], ms);
                worst_all = std::max(worst_all, ms);
                // Per kind, the most faults any one block took, not a sum.
                faults[pending] = std::max(faults[pending], block_faults);
                faults_all = std::max(faults_all, block_faults);
                ++updates[pending];
                times[pending].push_back(ms);
                blocked += waited;
                blocked_mapping += waited && maps;
                mapping += maps;
                blocked_by_kind[pending] += waited;
                last = pending;
                pending = kKinds;
            } else {
                // Blocks that apply no update count only their voluntary switches.
                blocked_steady += waited;
            }
            add_period(deadline);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        }
        for (int k = 0; k < kKinds; ++k) {
            figures[std::string("worst_ms.") + kKindNames[k]] = worst[k];
            figures[std::string("updates.") + kKindNames[k]] = updates[k];
            figures[std::string("blocked.") + kKindNames[k]] = blocked_by_kind[k];
            figures[std::string("faults.") + kKindNames[k]] = static_cast<double>(faults[k]);
            if (!times[k].empty()) {
                std::sort(times[k].begin(), times[k].end());
                // For an even count this takes the upper middle, index 2 of 4.
                figures[std::string("median_ms.") + kKindNames[k]] = times[k][times[k].size() / 2];
            }
        }
        figures["ms"] = worst_all;
        figures["faults"] = static_cast<double>(faults_all);
        figures["blocked"] = blocked;
        figures["blocked_steady"] = blocked_steady;
        figures["blocked_mapping"] = blocked_mapping;
        figures["mapping"] = mapping;
        figures["rss_mb"] = resident_mb("VmRSS:");
        figures["rss_peak_mb"] = resident_mb("VmHWM:");
        const ring::RingPool* rings = engine.reclaimer->ring_pool();
        // No ring pool gives -1 here.
        figures["refused"] = rings ? static_cast<double>(rings->refused()) : -1;
        figures["late"] = rings ? static_cast<double>(rings->late()) : -1;
        // The storm over: the demo score alone for 10 s, then what stays.
        engine::set_score(engine, storm.demo);
        play_paced(engine, blocks_in(10.0), deadline);
        figures["rss_after_idle_mb"] = resident_mb("VmRSS:");
        if (rings) {
            // Shifting by 20 truncates to whole MB.
            figures["ring_ready_after_idle_mb"] = static_cast<double>(rings->ready_bytes() >> 20);
            figures["ring_top_after_idle_mb"] =
                static_cast<double>(rings->high_water_bytes() >> 20);
        }
    });
    audio.join();
    return figures;
}

}  // namespace engine_bench
