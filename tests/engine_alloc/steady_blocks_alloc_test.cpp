// Blocks without a score update allocate nothing, over the whole demo.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "alloc_counter.hpp"
#include "engine/music_engine.hpp"

namespace {

TEST(EngineSteadyBlocks, TheDemoScorePlaysWithoutAllocating) {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream score;
    score << in.rdbuf();
    const std::vector<float> sample(30000, 0.25f);

    engine::MusicEngine engine = engine::create_music_engine();
    for (const char* name : {"\\dum1", "\\duvum", "\\dn", "\\dum", "\\dumm", "\\dumdidum", "\\ndom",
                             "\\tumm"}) {
        engine.sample_table.insert_or_assign(name, engine::SampleEntry{sample, 1, 44100});
    }
    engine::set_score(engine, score.str());
    engine::render_block(engine, {});  // builds the graph

    // 72 seconds: every section of the score enters and its voices start.
    const int blocks = 72 * 44100 / 128;
    int statuses = 0;
    const std::size_t allocations = alloc_test::allocations_during([&] {
        for (int i = 0; i < blocks; ++i) {
            statuses += engine::render_block(engine, {}).status.kind() != 0;
        }
    });
    EXPECT_EQ(statuses, 0);
    EXPECT_EQ(allocations, 0u);
}

// A block that silences a node and reports it is a steady block too.
TEST(EngineSteadyBlocks, SilencingANodeAndReportingItAllocatesNothing) {
    engine::MusicEngine engine = engine::create_music_engine();
    engine::set_score(engine,
                      "q: saw 220 >> lpf 30000 1 >> mul 0.2\n"     // overflows in block 1
                      "p: eval `1/(phase-1000)` >> plate 0.2\n"    // infinite in block 7
                      "o: saw 220 >> apfmsgain 10 2 >> mul 0.2\n"  // overflows in block 441
                      "b: sin 440 >> mul 0.1");
    engine::render_block(engine, {});  // builds the graph

    int silenced = 0;
    const std::size_t allocations = alloc_test::allocations_during([&] {
        for (int i = 0; i < 600; ++i) {
            const std::uint8_t kind = engine::render_block(engine, {}).status.kind();
            silenced += kind == static_cast<std::uint8_t>(engine::StatusKind::SilencedNode);
        }
    });
    EXPECT_EQ(silenced, 3);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
