// The node factory: which node each name and parameter form builds, with its
// defaults, settings and references.
#include <limits>

#include "engine/build_node.hpp"
#include "engine_fixture.hpp"
#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/sampling/psampler.hpp"
#include "synthesis/node/sampling/sampler.hpp"
#include "synthesis/node/sequencer/seq.hpp"
#include "synthesis/node/signal/noise.hpp"
#include "synthesis/node/sum/balance.hpp"
#include "synthesis/node/sum/sum.hpp"

namespace engine_test {
namespace {

using engine::BuildNodeResult;
using engine::BuiltNode;
using engine::UpdateError;
using language::NodeParam;
using language::ParamList;
using Names = std::vector<std::string>;

NodeParam num(float v) { return NodeParam{NodeParam::Number{v}}; }
NodeParam ref(std::string t) { return NodeParam{NodeParam::Reference{std::move(t)}}; }
NodeParam text(std::string t) { return NodeParam{NodeParam::Text{std::move(t)}}; }

class FactoryTest : public EngineTest {
protected:
    // Builds with the fixture's sample table and the bpm, rate and seed a created engine holds
    // (120, 44100 and 42, as engine_object_test checks), so sample names resolve against the ten
    // demo names.
    BuildNodeResult build(std::string_view name, const ParamList& params) {
        return engine::build_node(name, params, engine.sample_table, 120.0f, 44100, 42);
    }
    // Returns the built node, or on an UpdateError records a non-fatal failure carrying the
    // error's message and returns an empty BuiltNode, so the test goes on to its later checks.
    BuiltNode ok(std::string_view name, const ParamList& params) {
        BuildNodeResult result = build(name, params);
        if (auto* error = std::get_if<UpdateError>(&result)) {
            ADD_FAILURE() << name << " did not build: " << engine::status_of(*error).message();
            return BuiltNode{};
        }
        // Moves the node out of the result, which is not used afterwards.
        return std::get<BuiltNode>(std::move(result));
    }
    template <class Node>
    static const Node& as(const BuiltNode& built) {
        // A null result means the slot holds some other node type, and EXPECT_NE reports that as a
        // failure.
        const auto* node = dynamic_cast<const Node*>(built.slot.node.get());
        EXPECT_NE(node, nullptr);
        return *node;
    }
};

TEST_F(FactoryTest, NumbersOrReferencesWithTheirDefaults) {
    // A number parameter sets the frequency directly and leaves the reference list empty.
    const BuiltNode at_440 = ok("sin", {num(440)});
    EXPECT_EQ(as<synthesis::sin_osc>(at_440).frequency, 440.0f);
    EXPECT_EQ(at_440.slot.outputs.size(), 1u);
    EXPECT_TRUE(at_440.references.empty());

    // A reference instead leaves frequency at 0 and records the name, to be connected as an input.
    const BuiltNode modulated = ok("sin", {ref("~lfo")});
    EXPECT_EQ(as<synthesis::sin_osc>(modulated).frequency, 0.0f);
    EXPECT_EQ(modulated.references, Names{"~lfo"});

    // With a reference as the first parameter each node falls back to its own default: 100 for
    // rhpf, 20 for lpf, and for delayms 88200 samples, which is 2 s at the 44100 Hz that build
    // passes.
    EXPECT_EQ(as<synthesis::rhpf>(ok("rhpf", {ref("~c"), num(1)})).cutoff, 100.0f);
    EXPECT_EQ(as<synthesis::rlpf>(ok("lpf", {ref("~c"), num(1)})).cutoff, 20.0f);
    EXPECT_EQ(as<synthesis::delayms>(ok("delayms", {ref("~c")})).d, 88200u);
    const BuiltNode allpass = ok("apfmsgain", {ref("~c"), num(0.5f)});
    EXPECT_EQ(as<synthesis::apfmsgain>(allpass).gain, 0.5f);
    // apfmsgain has two outputs, where sin has one.
    EXPECT_EQ(allpass.slot.outputs.size(), 2u);
}

TEST_F(FactoryTest, CountsAndSeedsTruncateAndSaturate) {
    // A period of 0 saturates to the largest uint64_t, while -1 clamps to 0 rather than wrapping
    // around.
    EXPECT_EQ(as<synthesis::imp>(ok("imp", {num(0)})).period,
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(as<synthesis::imp>(ok("imp", {num(-1)})).period, 0u);
    // The noise seed is taken from the number as given, and a negative seed clamps to 0 in the
    // same way.
    EXPECT_EQ(as<synthesis::noise>(ok("noise", {num(42)})).source.counter, 42u);
    EXPECT_EQ(as<synthesis::noise>(ok("noise", {num(-5)})).source.counter, 0u);
}

TEST_F(FactoryTest, ReferenceListsFollowTheInputOrderTheNodeExpects) {
    const language::SeqEvent events[] = {{0.0f, num(60)}, {0.25f, ref("~a")}, {0.5f, ref("~b")},
                                         {0.75f, ref("~a")}};
    const BuiltNode sequencer =
        ok("seq", {NodeParam{NodeParam::Sequence{{std::begin(events), std::end(events)}}}});
    // Names are kept once each, in order of first appearance, even though ~a is written twice; the
    // seq node maps each name to its input position, here ~a to 0 and ~b to 1.
    EXPECT_EQ(sequencer.references, (Names{"~a", "~b"}));
    EXPECT_EQ(as<synthesis::seq>(sequencer).references,
              (synthesis::ReferenceMap{{"~a", 0}, {"~b", 1}}));

    // arrange, unlike seq, keeps a repeated reference at each place it is written, so ~a appears
    // twice in its list.
    EXPECT_EQ(ok("arrange", {ref("~a"), num(2), ref("~b"), num(1), ref("~a"), num(1)}).references,
              (Names{"~a", "~b", "~a"}));
    const BuiltNode balance = ok("balance", {ref("~l"), ref("~r")});
    EXPECT_EQ(balance.references, (Names{"~l", "~r"}));
    EXPECT_EQ(balance.slot.outputs.size(), 2u);
    EXPECT_EQ(ok("mix", {ref("~d1"), ref("~d2")}).references, (Names{"~d1", "~d2"}));
    EXPECT_EQ(ok("get", {ref("~x")}).references, Names{"~x"});
}

TEST_F(FactoryTest, SamplesAreLookedUpByTheirWrittenName) {
    // The Symbol carries the backslash exactly as the table's keys do; the pointer comparison
    // requires the sampler to read the table's own storage for \dum1.
    const BuiltNode player = ok("sp", {NodeParam{NodeParam::Symbol{"\\dum1"}}});
    EXPECT_EQ(player.slot.outputs.size(), 2u);
    EXPECT_EQ(as<synthesis::sampler>(player).sample.samples.data(), test_sample().data());

    const BuildNodeResult missing = build("sp", {NodeParam{NodeParam::Symbol{"\\nope"}}});
    ASSERT_TRUE(std::holds_alternative<UpdateError>(missing));
    EXPECT_EQ(engine::status_of(std::get<UpdateError>(missing)).message(),
              "cannot use this non-exist samples \\nope");

    const NodeParam good_pattern{NodeParam::Pattern{
        {{text("\\dum1"), 0.0f}, {text("\\dn"), 0.5f}}, 2.0f}};
    // Each text item of the pattern is looked up in the table: two found names give two samples,
    // and the pattern's 2.0 becomes bar_seconds.
    const BuiltNode sampler = ok("psampler", {good_pattern});
    EXPECT_EQ(as<synthesis::psampler>(sampler).bar_seconds, 2.0f);
    EXPECT_EQ(as<synthesis::psampler>(sampler).samples.size(), 2u);

    // A number item names the empty sample, which no table holds.
    const NodeParam mixed{NodeParam::Pattern{
        {{text("\\dum1"), 0.0f}, {num(1.0f), 0.25f}, {text("\\dn"), 0.5f}}, 1.0f}};
    // One item that cannot be resolved fails the whole build instead of being skipped.
    const BuildNodeResult failed = build("psampler", {mixed});
    ASSERT_TRUE(std::holds_alternative<UpdateError>(failed));
    EXPECT_EQ(std::get<UpdateError::MissingSample>(std::get<UpdateError>(failed).value).name, "");
}

TEST_F(FactoryTest, PatternSynthEventsSkipRunsOfSpaces) {
    // Items are note and time pairs inside backquotes, split on commas; the double space before
    // 0.25 is accepted.
    EXPECT_EQ(engine::pattern_synth_events("`60 0, 64  0.25`"),
              (std::vector<std::pair<float, float>>{{60, 0}, {64, 0.25f}}));
    // A trailing comma with nothing after it, or a newline between note and time, makes the whole
    // parse fail.
    EXPECT_EQ(engine::pattern_synth_events("`60 0,`"), std::nullopt);
    EXPECT_EQ(engine::pattern_synth_events("`60\n0`"), std::nullopt);
}

// The refusal of a pattern that is not pairs of numbers shows how to write
// one: the example it gives, put in a score as it stands, plays its notes.
TEST_F(FactoryTest, PatternSynthRefusalGivesAnExampleThatPlays) {
    // A single number is not a pair, so this pattern is refused.
    const BuildNodeResult refused = build("pattern_synth", {text("`60`"), num(1)});
    ASSERT_TRUE(std::holds_alternative<UpdateError>(refused));
    const std::string message(engine::status_of(std::get<UpdateError>(refused)).message());
    // rfind takes the last "such as `" in the message, so a backquote earlier in it cannot be
    // taken for the example.
    const std::size_t open = message.rfind("such as `");
    ASSERT_NE(open, std::string::npos) << message;
    const std::size_t close = message.find('`', open + 9);
    ASSERT_NE(close, std::string::npos) << message;
    // The 9-character prefix ends in the opening backquote at open + 8, and close is searched for
    // after it; with open at 10 and the closing backquote at 30, substr(18, 13) keeps both
    // backquotes, as the score line needs.
    const std::string example = message.substr(open + 8, close - open - 7);

    // The example goes after the psynth keyword and is followed by a 1, just as the refused call
    // had its number.
    ASSERT_EQ(apply("o: psynth " + example + " 1\n").kind(),
              static_cast<std::uint8_t>(engine::StatusKind::None))
        << example;
    // A bar of 2 s at 44.1 kHz is 689 blocks: both notes start within it.
    EXPECT_GT(peak(700), 0.01f) << example;
}

// What the factory refuses instead of stopping: each gives a message that
// says what cannot be built.
TEST_F(FactoryTest, UnbuildableNodesAreRefusedWithAMessage) {
    // An Event parameter, which none of the nodes below accept where it is given.
    const NodeParam event{NodeParam::Event{{{num(1), 0.0f}}}};
    struct Case {
        const char* name;
        ParamList params;
    };
    // The cases cover wrong parameter kinds, sin with no parameter at all, numbers where
    // references or sample symbols are needed, and names the factory refuses with these
    // parameters.
    const std::vector<Case> cases = {
        {"reverb", {num(1), num(2), num(3), num(4), num(5)}},
        {"adc", {num(1)}},
        {"expr", {text("1")}},
        {"meta", {text("1")}},
        {"constsig", {event}},
        {"lpf", {event, num(1)}},
        {"psampler", {event}},
        {"pattern_synth", {text("`60`"), num(1)}},
        {"sin", {}},
        {"envperc", {num(1)}},
        {"mix", {num(1)}},
        {"sp", {num(1)}},
    };
    // Each case must fail as UnplayableScore, and its message must contain the node's name, so the
    // message shows which node failed.
    for (const Case& c : cases) {
        const BuildNodeResult result = build(c.name, c.params);
        ASSERT_TRUE(std::holds_alternative<UpdateError>(result)) << c.name;
        const engine::EngineStatus status = engine::status_of(std::get<UpdateError>(result));
        EXPECT_EQ(status.kind(), static_cast<std::uint8_t>(engine::StatusKind::UnplayableScore))
            << c.name;
        EXPECT_NE(status.message().find(c.name), std::string::npos) << status.message();
    }
}

}  // namespace
}  // namespace engine_test
