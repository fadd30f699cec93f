// The demo's own score, played by the engine from its first block.
#include "engine_fixture.hpp"

namespace engine_test {
namespace {

constexpr int kBlocksPerSecond = 44100 / 128;

TEST_F(EngineTest, TheDemoScoreBuildsInTheFirstBlockAndPlays) {
    engine::set_score(engine, demo_score());
    const BlockOutput first = block();
    EXPECT_EQ(first.status.kind(), 0) << first.status.message();
    EXPECT_EQ(engine.chain_node_map.size(), 30u);  // 29 chains and the live input
    EXPECT_EQ(engine.applied_chains.size(), 29u);

    // Each second: its loudest sample, and no status or non-finite sample anywhere.
    std::vector<float> loudest;
    bool finite = true;
    int statuses = 0;
    for (int second = 0; second < 8; ++second) {
        float peak = 0.0f;
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            const BlockOutput out = block();
            statuses += out.status.kind() != 0;
            for (float s : out.output[0]) {
                finite = finite && std::isfinite(s);
                peak = std::max(peak, std::fabs(s));
            }
        }
        loudest.push_back(peak);
    }
    EXPECT_TRUE(finite);
    EXPECT_EQ(statuses, 0);
    for (int second = 2; second < 8; ++second) {
        EXPECT_GT(loudest[second], 0.01f) << "silent in second " << second;
    }
}

TEST_F(EngineTest, TheFirstBlockIsSilentBeforeTheFirstAttack) {
    // The loading synth is the first voice; its attack starts from silence.
    engine::set_score(engine, demo_score());
    const BlockOutput first = block();
    EXPECT_LT(std::fabs(first.output[0][0]), 1e-3f);
}

TEST_F(EngineTest, ReapplyingTheDemoScoreKeepsEveryNode) {
    engine::set_score(engine, demo_score());
    block();
    const auto map = engine.chain_node_map;
    engine.quantise_updates = false;
    engine::set_score(engine, demo_score() + "\n");
    EXPECT_EQ(block().status.kind(), 0);
    EXPECT_EQ(engine.chain_node_map, map);
    EXPECT_TRUE(engine.added_nodes.empty());
}

}  // namespace
}  // namespace engine_test
