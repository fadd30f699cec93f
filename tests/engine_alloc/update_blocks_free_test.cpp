// Score updates inside an audio block hand what they release to the
// reclaimer, and nothing in them waits for another thread: in every block
// that applies an update, of every kind, the audio thread frees no large
// block, maps, unmaps or advises no memory and is never switched out
// voluntarily (a lock another thread holds, a system call that sleeps) -
// applied at the bar as a host plays, and in a storm of an update every block
// while the reclaimer's helper is still freeing what the last one released.
// And the reclaimer changes no sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.hpp"
#include "engine/audio_thread.hpp"
#include "engine/mimalloc_allocator.hpp"
#include "engine/music_engine.hpp"
#include "engine/reclaimer.hpp"
#include "free_counter.hpp"
#include "host_allocator.hpp"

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

// `score` with `lines` added and their chains mixed into o.
std::string mixed_in(const std::string& score, const std::string& lines, const std::string& mix) {
    return replaced(score, kOutput, kOutput + mix) + lines;
}

// `score` with `chains` more sines mixed into o.
std::string with_sines(const std::string& score, int chains) {
    std::string lines, mix;
    for (int n = 0; n < chains; ++n) {
        lines +=
            "~c" + std::to_string(n) + ": sin " + std::to_string(110 + 3 * n) + " >> mul 0.001\n";
        mix += " ~c" + std::to_string(n);
    }
    return mixed_in(score, lines, mix);
}

std::string voices_into_plate(int chains) {
    std::string score;
    for (int n = 0; n < chains; ++n) {
        score += "~v" + std::to_string(n) + ": seq 48 55 _ 60 >> sawsynth 0.01 0.3 >> lpf " +
                 std::to_string(400 + 10 * n) + " 1.0 >> mul 0.005\n";
    }
    return score + "o: mix ~v.. >> plate 0.2\n";
}

// One update of a session and the kind of status the block applying it
// reports (-1: not checked).
struct Step {
    const char* what;
    std::string score;
    int status = 0;
};

// Every kind of update, each score following the one before; the last gives
// the demo back, so that the list can be played again from its second step.
std::vector<Step> kinds_of_update() {
    const std::string demo = demo_score();
    const std::string longer = replaced(demo, "delayms 51000", "delayms 51001");
    const std::string short_delay = replaced(longer, "delayms 2000", "delayms 700");
    const std::string short_changed = replaced(longer, "delayms 2000", "delayms 701");
    const std::string overflowing =
        mixed_in(short_changed, "~hot: saw 220 >> lpf 30000 1 >> mul 0.2\n", " ~hot");  // silenced
    const std::string revived =
        mixed_in(short_changed, "~hot: saw 220 >> lpf 3000 1 >> mul 0.2\n", " ~hot");
    const std::string voices = voices_into_plate(200);
    return {
        {"the demo score, first block", demo},
        {"a long delay 1 ms longer", longer},
        {"a long delay made short", short_delay},
        {"a short delay 1 ms longer", short_changed},
        {"300 sine chains added", with_sines(short_changed, 300)},
        {"the sine chains removed", short_changed},
        {"a filter that overflows added", overflowing, -1},
        {"the silenced filter revived", revived},
        {"200 voices into a plate instead", voices},
        {"a missing reference, rolled back", voices + "~x: sin ~nowhere\n", 3},
        {"the demo again", demo},
    };
}

using engine_alloc_test::host_allocator;

// The memory set-up, once for this process as the program makes it where it
// starts; the first engine with a reclaimer gets its ring memory.
engine::MemorySetUp& program_memory() {
    static engine::MemorySetUp memory = engine::set_up_memory({}, &host_allocator());
    return memory;
}

engine::MusicEngine demo_engine(bool with_reclaimer, bool at_the_bar) {
    static const std::vector<float> sample(30000, 0.25f);
    engine::MusicEngine engine = engine::create_music_engine();
    for (const char* name :
         {"\\dum1", "\\duvum", "\\dn", "\\dum", "\\dumm", "\\dumdidum", "\\ndom", "\\tumm"}) {
        engine.sample_table.insert_or_assign(name, engine::SampleEntry{sample, 1, 44100});
    }
    engine.quantise_updates = at_the_bar;
    // As a host sets it up (reclaimer.hpp).
    if (with_reclaimer) {
        engine::MemorySetUp& memory = program_memory();
        engine.reclaimer = memory.ring_pool
                               ? std::make_unique<engine::Reclaimer>(std::move(memory.ring_pool))
                               : std::make_unique<engine::Reclaimer>();
    }
    return engine;
}

struct Played {
    std::vector<Frees> updates;            // per step played: the block that applied it
    std::vector<std::size_t> allocations;  // per step played, in that block
    std::vector<std::size_t> step_of;      // per step played: its index in kinds_of_update
    Frees steady;                          // every other block
    std::vector<int> statuses;
    std::vector<float> samples;  // channel 0 of every block
};

// Renders one block, counting what it does, and keeps its samples.
Frees counted_block(engine::MusicEngine& engine, Played& played, int& status,
                    std::size_t& allocations) {
    engine::BlockOutput out{};
    const std::size_t allocated_before = alloc_test::allocation_count();
    const Frees frees = free_test::frees_during([&] { out = engine::render_block(engine, {}); });
    allocations = alloc_test::allocation_count() - allocated_before;
    status = out.status.kind();
    played.samples.insert(played.samples.end(), out.output[0].begin(), out.output[0].end());
    return frees;
}

// A session: `rounds` times every kind of update (the first block once), each
// handed in after `gap` steady blocks. At the bar the update waits for the
// next bar, as the demo plays; otherwise it is applied in the block after the
// one that applied the last: the storm.
struct Session {
    bool with_reclaimer;
    bool at_the_bar;
    int rounds;
    int gap;
};

Played play_here(const Session& session) {
    engine::prepare_audio_thread();
    engine::MusicEngine engine = demo_engine(session.with_reclaimer, session.at_the_bar);
    const std::vector<Step> steps = kinds_of_update();
    Played played;
    int status = 0;
    std::size_t allocations = 0;
    for (int round = 0; round < session.rounds; ++round) {
        for (std::size_t i = round == 0 ? 0 : 1; i < steps.size(); ++i) {
            for (int block = 0; block < session.gap; ++block) {
                played.steady += counted_block(engine, played, status, allocations);
            }
            // At the bar the helper has had the blocks between to catch up;
            // waiting for it makes that so however little processor it gets.
            if (session.at_the_bar && engine.reclaimer) engine.reclaimer->wait_until_idle();
            engine::set_score(engine, steps[i].score);
            while (engine.update_pending) {
                const Frees frees = counted_block(engine, played, status, allocations);
                if (engine.update_pending) {
                    played.steady += frees;
                    continue;
                }
                played.updates.push_back(frees);
                played.allocations.push_back(allocations);
                played.statuses.push_back(status);
                played.step_of.push_back(i);
            }
        }
    }
    return played;
}

// On an audio thread of its own, started after the memory set-up, as the
// program starts its device's.
Played play(const Session& session) {
    program_memory();
    Played played;
    std::thread audio([&] { played = play_here(session); });
    audio.join();
    return played;
}

constexpr Session kAtTheBar{true, true, 1, 40};
constexpr Session kAtTheBarWithout{false, true, 1, 40};
constexpr Session kStorm{true, false, 4, 0};
constexpr Session kStormWithout{false, false, 4, 0};

// Each session once for the whole program: they take seconds.
const Played& played(const Session& session) {
    static const Played at_bar = play(kAtTheBar);
    static const Played at_bar_without = play(kAtTheBarWithout);
    static const Played storm = play(kStorm);
    static const Played storm_without = play(kStormWithout);
    if (session.at_the_bar) return session.with_reclaimer ? at_bar : at_bar_without;
    return session.with_reclaimer ? storm : storm_without;
}

// The sanitizers' allocators are not the engine's, and their own bookkeeping
// (quarantine, shadow memory) maps and waits; what they free is still seen.
bool counts_system_calls() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

void expect_nothing_large(const Played& run) {
    const std::vector<Step> steps = kinds_of_update();
    ASSERT_EQ(run.updates.size(), run.step_of.size());
    for (std::size_t n = 0; n < run.updates.size(); ++n) {
        const Step& step = steps[run.step_of[n]];
        SCOPED_TRACE(step.what);
        if (step.status >= 0) {
            EXPECT_EQ(run.statuses[n], step.status);
        }
        // Every large block, short delay rings included, goes to the
        // reclaimer.
        EXPECT_EQ(run.updates[n].large, 0u);
    }
    // Steady blocks free nothing at all.
    EXPECT_EQ(run.steady.all, 0u);
}

// Per kind of update, the most the audio thread did in one block applying it.
void print_counts(const Played& run) {
    const std::vector<Step> steps = kinds_of_update();
    std::vector<Frees> most(steps.size());
    std::vector<std::size_t> mallocs(steps.size());
    for (std::size_t n = 0; n < run.updates.size(); ++n) {
        Frees& kind = most[run.step_of[n]];
        const Frees& block = run.updates[n];
        kind.all = std::max(kind.all, block.all);
        kind.large = std::max(kind.large, block.large);
        kind.mapped = std::max(kind.mapped, block.mapped);
        kind.unmapped = std::max(kind.unmapped, block.unmapped);
        kind.advised = std::max(kind.advised, block.advised);
        kind.waits = std::max(kind.waits, block.waits);
        kind.faults = std::max(kind.faults, block.faults);
        mallocs[run.step_of[n]] = std::max(mallocs[run.step_of[n]], run.allocations[n]);
    }
#ifdef ZEN_TEST_C_LIBRARY
    std::printf(
        "mmap, munmap and advised: the engine's own calls; the C library's malloc makes "
        "its own without passing through what is counted\n");
#endif
    std::printf("%-34s %7s %6s %5s %5s %6s %7s %5s %6s\n", "update", "mallocs", "frees", "large",
                "mmap", "munmap", "advised", "waits", "faults");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::printf("%-34s %7zu %6zu %5zu %5zu %6zu %7zu %5ld %6ld\n", steps[i].what, mallocs[i],
                    most[i].all, most[i].large, most[i].mapped, most[i].unmapped, most[i].advised,
                    most[i].waits, most[i].faults);
    }
}

// The most pages of fresh memory one update block may fault in: a page
// fault costs a microsecond or more, several in a virtual machine.
constexpr long kMostFaultsPerUpdate = 64;

// No update block, of either session, maps, unmaps, advises or protects
// memory (the allocator hands nothing back and commits nothing, rings take
// memory set aside) or waits, and neither does a steady block. On the C
// library's allocator only the engine's own calls are seen (free_counter.hpp). With the
// helper caught up, no update block faults in more than a few pages either;
// in the storm rings may find no ready room, and each faults in a page or
// two as a block first writes it, as many as the helper's pace leaves
// (BM_UpdateStorm counts those).
void expect_no_system_call_nor_wait(const Played& run, bool helper_caught_up) {
    const std::vector<Step> steps = kinds_of_update();
    for (std::size_t n = 0; n < run.updates.size(); ++n) {
        SCOPED_TRACE(steps[run.step_of[n]].what);
        if (helper_caught_up) {
            EXPECT_LE(run.updates[n].faults, kMostFaultsPerUpdate);
        }
        EXPECT_EQ(run.updates[n].mapped, 0u);
        EXPECT_EQ(run.updates[n].unmapped, 0u);
        EXPECT_EQ(run.updates[n].advised, 0u);
#ifndef ZEN_TEST_C_LIBRARY
        // The C library's heap has a lock that the helper's frees take too:
        // an update block may wait for it there (docs/audio-memory.md).
        EXPECT_EQ(run.updates[n].waits, 0);
#endif
    }
    EXPECT_EQ(run.steady.mapped + run.steady.unmapped + run.steady.advised, 0u);
    EXPECT_EQ(run.steady.waits, 0);
}

// The allocator chosen serves malloc here and is set up as the program sets
// its own up; under a sanitizer the sanitizer's serves it.
TEST(UpdateBlocksFree, RunsOnTheChosenAllocatorWhereNoSanitizerOwnsIt) {
    std::printf("counting frees through %s\n", free_test::counted_allocator());
    const engine::MemorySetUp& memory = program_memory();
    EXPECT_EQ(memory.allocator == host_allocator().name, counts_system_calls()) << memory.allocator;
#ifndef ZEN_TEST_C_LIBRARY
    EXPECT_EQ(memory.heap.got > 0, counts_system_calls());  // mimalloc's arena
#endif
    EXPECT_GT(memory.rings.got, 0u);
}

TEST(UpdateBlocksFree, NothingLargeInUpdatesAtTheBar) {
    expect_nothing_large(played(kAtTheBar));
    print_counts(played(kAtTheBar));
}

TEST(UpdateBlocksFree, NothingLargeInAStormOfUpdates) {
    expect_nothing_large(played(kStorm));
    print_counts(played(kStorm));
}

TEST(UpdateBlocksFree, NoUpdateBlockMakesAMemorySystemCallWaitsOrFaultsMuchIn) {
    if (!counts_system_calls()) {
        GTEST_SKIP() << "not counted: the sanitizer's allocator maps, advises and waits for its "
                        "own bookkeeping";
    }
    expect_no_system_call_nor_wait(played(kAtTheBar), true);
    expect_no_system_call_nor_wait(played(kStorm), false);
}

// The counts see what an engine without a reclaimer frees in place: the old
// rings, the removed nodes.
TEST(UpdateBlocksFree, WithoutAReclaimerTheUpdatesFreeInPlace) {
    const Played& run = played(kAtTheBarWithout);
    ASSERT_EQ(run.updates.size(), kinds_of_update().size());
    if (counts_system_calls()) {
        EXPECT_GE(run.updates[1].unmapped, 2u);  // the two 9 MB rings, mapped lazily
    }
    EXPECT_GT(run.updates[5].large + run.updates[5].unmapped, 0u);    // 300 sines
    EXPECT_GT(run.updates[10].large + run.updates[10].unmapped, 0u);  // 200 voices
}

void expect_same_samples(const Played& with, const Played& without) {
    EXPECT_EQ(with.statuses, without.statuses);
    ASSERT_EQ(with.samples.size(), without.samples.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < with.samples.size(); ++i) {
        differing += std::memcmp(&with.samples[i], &without.samples[i], sizeof(float)) != 0;
    }
    EXPECT_EQ(differing, 0u);
}

TEST(UpdateBlocksFree, TheReclaimerChangesNoSample) {
    expect_same_samples(played(kAtTheBar), played(kAtTheBarWithout));
    expect_same_samples(played(kStorm), played(kStormWithout));
}

}  // namespace
