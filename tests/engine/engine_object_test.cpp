// The engine as created, the stored score and the status record.
#include "engine_fixture.hpp"
#include "synthesis/node/sum/pass.hpp"

namespace engine_test {
namespace {

// A new engine holds a single chain, ~input, built as one pass node with two outputs; the snapshot
// starts equal to the map, and no score has been parsed or applied yet.
TEST(MusicEngineObject, StartsWithOnlyTheLiveInputNode) {
    MusicEngine engine = engine::create_music_engine();
    ASSERT_EQ(engine.chain_node_map.size(), 1u);
    const std::vector<std::uint32_t>& input = engine.chain_node_map.at("~input");
    ASSERT_EQ(input.size(), 1u);
    const synthesis::NodeSlot* slot = engine.synth_context.slot(input[0]);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(dynamic_cast<const synthesis::pass*>(slot->node.get()), nullptr);
    EXPECT_EQ(slot->outputs.size(), 2u);
    EXPECT_EQ(engine.chain_node_snapshot, engine.chain_node_map);
    EXPECT_TRUE(engine.applied_chains.empty());
    EXPECT_TRUE(engine.parsed_chains.empty());
    // The defaults are 44100 Hz, seed 42 and 120 bpm, with updates quantised to bars and none
    // pending.
    EXPECT_EQ(engine.sample_rate, 44100u);
    EXPECT_EQ(engine.seed, 42u);
    EXPECT_EQ(engine.bpm, 120.0f);
    EXPECT_TRUE(engine.quantise_updates);
    EXPECT_FALSE(engine.update_pending);
}

TEST(MusicEngineObject, SetScoreMarksOnlyChangedTexts) {
    MusicEngine engine = engine::create_music_engine();
    // An empty text on a new engine leaves no update pending, and so does a second set_score with
    // the same text; only a change marks one.
    engine::set_score(engine, "");
    EXPECT_FALSE(engine.update_pending);
    engine::set_score(engine, "o: sin 440");
    EXPECT_TRUE(engine.update_pending);
    // This is cleared by hand so that the unchanged set_score below can be seen not to set it
    // again.
    engine.update_pending = false;
    engine::set_score(engine, "o: sin 440");
    EXPECT_FALSE(engine.update_pending);
    // Only the latest text is kept.
    engine::set_score(engine, "o: sin 220");
    engine::set_score(engine, "o: saw 110");
    EXPECT_EQ(engine.source_text, "o: saw 110");
}

TEST(EngineStatus, HoldsKindAndTruncatedMessage) {
    const engine::EngineStatus none;
    EXPECT_TRUE(std::all_of(none.bytes.begin(), none.bytes.end(), [](auto b) { return b == 0; }));

    // The kind goes in byte 0 and byte 1 stays zero; "hello" takes bytes 2 to 6, so every byte
    // from 7 on must be zero.
    const engine::EngineStatus shortish = engine::make_status(engine::StatusKind::MissingSample, "hello");
    EXPECT_EQ(shortish.bytes[0], 2);
    EXPECT_EQ(shortish.bytes[1], 0);
    EXPECT_EQ(shortish.message(), "hello");
    EXPECT_TRUE(std::all_of(shortish.bytes.begin() + 7, shortish.bytes.end(),
                            [](auto b) { return b == 0; }));

    std::string long_message(300, 'x');
    for (std::size_t i = 0; i < long_message.size(); ++i) long_message[i] = char('a' + i % 26);
    // A 300-character message is cut to its first 254 characters.
    const engine::EngineStatus cut = engine::make_status(engine::StatusKind::ParseError, long_message);
    EXPECT_EQ(cut.bytes[1], 0);
    EXPECT_EQ(cut.message(), long_message.substr(0, 254));
}

}  // namespace
}  // namespace engine_test
