// Applying changed scores while the engine plays.
#include "engine_fixture.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"

namespace engine_test {
namespace {

using engine::StatusKind;

// Only the very first block applies a score at once; later changes wait for the block that crosses
// the next bar, here at 88200 samples (2 s at 44100 Hz).
TEST_F(EngineTest, UpdatesWaitForTheBlockThatCrossesABar) {
    engine::set_score(engine, "o: sin 440");
    EXPECT_EQ(block().status.kind(), 0);  // the very first block applies it
    EXPECT_EQ(nodes_of("o").size(), 1u);

    engine::set_score(engine, "o: sin 440 >> pan 0");
    // Blocks of 128 samples start at multiples of 128, and 88192 is 689 × 128; every block before
    // it ends at or before 88192, short of the bar, so none of them may apply the change.
    while (engine.clock < 88192) {
        block();
        ASSERT_EQ(nodes_of("o").size(), 1u) << "applied early, at clock " << engine.clock;
    }
    block();  // the block starting at 88192 ends past the bar at 88200
    EXPECT_EQ(nodes_of("o").size(), 2u);
}

TEST_F(EngineTest, AnUnchangedScoreBuildsNothing) {
    apply("~lfo: sin 2 >> pan 0\no: sin ~lfo >> pan 0.5");
    const auto before = engine.chain_node_map;
    // Clearing source_text makes the same score count as changed, so the update runs, yet its diff
    // finds every node already in place.
    engine.source_text.clear();
    apply("~lfo: sin 2 >> pan 0\no: sin ~lfo >> pan 0.5");
    EXPECT_EQ(engine.chain_node_map, before);
    EXPECT_TRUE(engine.added_nodes.empty());
    EXPECT_TRUE(engine.doomed_nodes.empty());
    // o's reference to ~lfo is still requested, once.
    ASSERT_EQ(engine.reference_requests.size(), 1u);
    EXPECT_EQ(engine.reference_requests[0].names, std::vector<std::string>{"~lfo"});
}

TEST_F(EngineTest, AChangedParameterKeepsTheNodeAndItsPhase) {
    apply("o: sin 440");
    const std::uint32_t index = nodes_of("o").at(0);
    const synthesis::SynthNode* object = node_object(index);
    // Rendering a few blocks moves the phase away from zero.
    peak(3);
    const float phase = dynamic_cast<const synthesis::sin_osc*>(object)->phase;

    apply("o: sin 220");
    ASSERT_EQ(nodes_of("o"), std::vector<std::uint32_t>{index});
    const auto* kept = dynamic_cast<const synthesis::sin_osc*>(node_object(index));
    // The same object is kept, not rebuilt: the frequency changes in place and the phase carries
    // on.
    ASSERT_EQ(kept, object);
    EXPECT_EQ(kept->frequency, 220.0f);
    EXPECT_NE(kept->phase, 0.0f);
    EXPECT_NE(phase, 0.0f);

    // A different keyword cannot be updated in place, so a saw replaces the sin.
    apply("o: saw 220");
    ASSERT_EQ(nodes_of("o").size(), 1u);
    EXPECT_NE(dynamic_cast<const synthesis::saw_osc*>(node_object(nodes_of("o")[0])), nullptr);
}

TEST_F(EngineTest, TheDiffBuildsOnlyNewNodes) {
    apply("o: sin 1 >> pan 0");
    const std::vector<std::uint32_t> before = nodes_of("o");
    // tri goes in between the kept nodes: the sin stays first, the pan moves to position 2, and
    // only tri is built.
    apply("o: sin 1 >> tri 2 >> pan 0");
    const std::vector<std::uint32_t> after = nodes_of("o");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(engine.added_nodes.size(), 1u);

    // Two different keywords swapped: the tie adds first, so the first node of
    // the old chain stays and moves behind a newly built one.
    apply("o: sin 1 >> saw 2");
    const std::vector<std::uint32_t> ab = nodes_of("o");
    apply("o: saw 2 >> sin 1");
    const std::vector<std::uint32_t> ba = nodes_of("o");
    ASSERT_EQ(ba.size(), 2u);
    EXPECT_EQ(ba[1], ab[0]);  // the kept sin
    EXPECT_EQ(engine.added_nodes.size(), 1u);
}

TEST_F(EngineTest, ASyntaxErrorIsReportedOnceAndTheOldGraphPlaysOn) {
    apply("o: sin 440");
    const auto nodes = nodes_of("o");
    const engine::EngineStatus status = apply("  ;");
    EXPECT_EQ(status.kind(), static_cast<std::uint8_t>(StatusKind::ParseError));
    EXPECT_EQ(status.message(), "pos[2], line[1], col[3], positives[EOI, reference], negatives[]");
    // The failed score leaves the old graph in place and playing, and the next block's status is
    // 0, so the error is reported only once.
    EXPECT_EQ(nodes_of("o"), nodes);
    EXPECT_GT(peak(2), 0.5f);
    EXPECT_EQ(block().status.kind(), 0);
}

TEST_F(EngineTest, MissingSamplesAndReferencesLeaveTheGraphUnchanged) {
    apply("o: sin 440");
    const auto map = engine.chain_node_map;
    const std::size_t node_count = engine.synth_context.graph.node_count();

    struct Case {
        const char* score;
        StatusKind kind;
        const char* message;
    };
    // The cases without a message check only the kind and that some message is given; ~input, the
    // live input chain, may not be defined by a score.
    const std::vector<Case> cases = {
        {"o: sin 440\n~b: sp \\nothere", StatusKind::MissingSample,
         "cannot use this non-exist samples \\nothere"},
        {"o: sin ~lfo", StatusKind::MissingReference, "cannot use this non-exist reference ~lfo"},
        {"o: mix ~drum.. >> pan 0", StatusKind::MissingReference,
         "cannot use this non-exist reference ~drum.."},
        {"o: sin 1 >> reverb 1 2 3 4 5", StatusKind::UnplayableScore, nullptr},
        {"~input: sin 1\no: get ~input", StatusKind::UnplayableScore, nullptr},
        {"o: sendpass ~a", StatusKind::ParseError, nullptr},
    };
    for (const Case& c : cases) {
        const engine::EngineStatus status = apply(c.score);
        EXPECT_EQ(status.kind(), static_cast<std::uint8_t>(c.kind)) << c.score;
        if (c.message != nullptr) {
            EXPECT_EQ(status.message(), c.message) << c.score;
        }
        EXPECT_FALSE(status.message().empty()) << c.score;
        // Every refusal must leave the chains, the node count and the sound as they were.
        EXPECT_EQ(engine.chain_node_map, map) << c.score;
        EXPECT_EQ(engine.synth_context.graph.node_count(), node_count) << c.score;
        EXPECT_GT(peak(1), 0.1f) << c.score;
    }
}

TEST_F(EngineTest, ReferencesConnectExactAndLooseNames) {
    // ~drum.. matches every chain whose name starts with ~drum (~drum1, ~drum2 and ~drummer), so
    // the mix gets three incoming edges; ~x may also read ~y, which is defined below it.
    EXPECT_EQ(apply("~drum1: sin 1\n~drum2: sin 2\n~drummer: sin 3\no: mix ~drum.. >> pan 0\n"
                    "~later: get ~input\n~x: sin ~y\n~y: sin 4")
                  .kind(),
              0);
    const std::uint32_t mix = nodes_of("o").at(0);
    std::size_t sources = 0;
    for (auto edge : engine.synth_context.graph.incoming(mix)) {
        // Only the number of edges is counted.
        static_cast<void>(edge);
        ++sources;
    }
    EXPECT_EQ(sources, 3u);
}

TEST_F(EngineTest, AnEmptyScoreSilencesTheOutput) {
    apply("o: sin 440");
    EXPECT_GT(peak(2), 0.5f);
    EXPECT_EQ(apply("").kind(), 0);
    // Only ~input is left.
    EXPECT_EQ(engine.chain_node_map.size(), 1u);
    // One block is let pass before the next two must be exactly silent.
    peak(1);
    EXPECT_EQ(peak(2), 0.0f);
}

TEST_F(EngineTest, ChainsWithATildeSoundOnlyWhereReferenced) {
    // A chain named with a tilde is not heard by itself; it sounds once o reads it.
    apply("~quiet: sin 440");
    EXPECT_EQ(peak(2), 0.0f);
    apply("~quiet: sin 440\no: get ~quiet");
    EXPECT_GT(peak(2), 0.5f);
}

TEST_F(EngineTest, LiveInputReachesChainsThatReadIt) {
    apply("o: get ~input");
    std::vector<float> left(128, 0.25f);
    std::vector<float> right(64, -0.5f);  // short: padded with silence
    const std::span<const float> channels[] = {left, right};
    engine::render_block(engine, channels);
    const BlockOutput out = engine::render_block(engine, channels);
    // The left input of 0.25 comes straight through get into the second block rendered with it.
    EXPECT_FLOAT_EQ(out.output[0][5], 0.25f);
}

}  // namespace
}  // namespace engine_test
