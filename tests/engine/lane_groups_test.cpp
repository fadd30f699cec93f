// Groups of nodes rendered side by side (see synthesis/lane_kernel.hpp) change
// no sample: live edits that move kept nodes into other groups, out of groups
// and into new ones render, bit for bit, what the same edits render with every
// node run alone in the walk's order.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace engine_test {
namespace {

// `count` voices `sin F >> <middle> mul G`, F and G their own, mixed with
// modulated oscillators, which run alone; without them (`modulated` false)
// and without filters, the mix reads only the gains, and the chain of sines
// and gains ends in it.
std::string voices(int count, int filtered_every, float detune, bool modulated = true) {
    std::string score;
    for (int n = 0; n < count; ++n) {
        const std::string middle =
            (filtered_every > 0 && n % filtered_every == 0) ? "lpf 900 1 >> " : "";
        score += "~s" + std::to_string(n) + ": sin " + std::to_string(90.0f + 23.5f * n + detune) +
                 " >> " + middle + "mul " + std::to_string(0.01f + 0.001f * n) + "\n";
    }
    if (!modulated) return score + "o: mix ~s..\n";
    score += "~lfo: sin 0.7 >> mul 200 >> add 500\n";
    score += "~fm: sin ~lfo >> mul 0.05\n";
    return score + "o: mix ~s.. ~fm\n";
}

// The edits, each handed over at its block and applied at once.
struct Edit {
    int block;
    std::string score;
};

std::vector<Edit> edits() {
    return {
        {0, voices(20, 0, 0.0f)},
        // Every third voice gains a filter: its gain moves a stage down, into
        // another group; the other voices' sines are retuned in place.
        {40, voices(20, 3, 1.5f)},
        // Voices removed (their indices freed), then others added into them.
        {90, voices(9, 3, 1.5f)},
        {130, voices(31, 4, 1.5f)},
        {180, voices(31, 0, 0.0f)},
        // The mix reads the gains alone: the chain ends in it, and the kept
        // sines and gains run in the order of its entries.
        {200, voices(31, 0, 0.0f, false)},
        // Voices removed from the chain and others added into their indices.
        {215, voices(17, 0, 2.0f, false)},
        // A filter on some voices again: the chain no longer ends in the mix.
        {225, voices(17, 5, 2.0f, false)},
    };
}

std::uint64_t fold(std::uint64_t hash, const BlockOutput& out) {
    for (const synthesis::SampleBlock& channel : out.output) {
        for (float sample : channel) {
            hash = (hash ^ std::bit_cast<std::uint32_t>(sample)) * 0x100000001b3ull;
        }
    }
    return hash;
}

class LaneGroupsTest : public EngineTest {
protected:
    // The hash of every sample through the edits, and how many group runs
    // the blocks made (and how many of them ended in their mix).
    std::pair<std::uint64_t, std::size_t> render(bool group_lanes) {
        engine.quantise_updates = false;
        engine.synth_context.plan.group_lanes = group_lanes;
        std::uint64_t hash = 0xcbf29ce484222325ull;
        std::size_t group_runs = 0;
        const std::vector<Edit> all = edits();
        std::size_t next = 0;
        for (int b = 0; b < 240; ++b) {
            if (next < all.size() && all[next].block == b)
                engine::set_score(engine, all[next++].score);
            const BlockOutput out = block();
            EXPECT_EQ(out.status.kind(), 0) << out.status.message();
            hash = fold(hash, out);
            for (const synthesis::RenderRun& run : engine.synth_context.plan.runs) {
                if (run.kernel != nullptr) ++group_runs;
                if (run.mix != nullptr) ++mixed_chains;
            }
        }
        return {hash, group_runs};
    }

    std::size_t mixed_chains = 0;
};

TEST_F(LaneGroupsTest, LiveEditsRenderTheSameSamplesWithGroupsAsWithout) {
    const auto [grouped, group_runs] = render(true);
    EXPECT_GT(group_runs, 0u);  // the groups did form
    EXPECT_GT(mixed_chains, 0u);  // and chains ended in the mix
    engine = engine::create_music_engine();
    mixed_chains = 0;
    const auto [alone, no_runs] = render(false);
    EXPECT_EQ(no_runs, 0u);
    EXPECT_EQ(mixed_chains, 0u);
    EXPECT_EQ(grouped, alone);
}

}  // namespace
}  // namespace engine_test
