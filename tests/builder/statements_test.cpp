// What each statement family becomes in the table.
#include "build_helpers.hpp"

namespace builder_test {
namespace {

// One table row: the score text, the node name the table must hold, and the parameters expected
// for that single node.
struct StatementCase {
    const char* score;
    const char* name;
    ParamList params;
};

// One node per score: the canonical name whatever keyword was written, and the
// parameters in the order written.
TEST(ChainTableBuilder, StatementsBecomeCanonicalNodes) {
    // Aliases fold together: noiz→noise, sig→constsig, hpf→rhpf, apfgain→apfmsgain, sampler→sp,
    // script→meta, psynth and p_synth→pattern_synth, msg_synth→msgsynth. Backtick text loses its
    // backticks for meta, expr and eval but keeps them for pattern_synth. An escape like \n stays
    // two characters. choose gives one NumberList rather than separate numbers.
    const std::vector<StatementCase> cases = {
        {"~a: sin 440", "sin", {num(440)}},
        {"~a: saw ~lfo", "saw", {ref("~lfo")}},
        {"~a: mul ~drum..", "mul", {ref("~drum..")}},
        {"~a: noiz 42", "noise", {num(42)}},
        {"~a: noise 7", "noise", {num(7)}},
        {"~a: sig 0.5", "constsig", {num(0.5f)}},
        {"~a: hpf 300 0.7", "rhpf", {num(300), num(0.7f)}},
        {"~a: rhpf ~cut 2", "rhpf", {ref("~cut"), num(2)}},
        {"~a: apfgain 10 0.5", "apfmsgain", {num(10), num(0.5f)}},
        {"~a: sampler \\dum1", "sp", {symbol("\\dum1")}},
        {"~a: sp 'kick-1'", "sp", {symbol("'kick-1'")}},
        {"~a: script `x`", "meta", {text("x")}},
        {"~a: meta `a\\nb`", "meta", {text("a\\nb")}},
        {"~a: expr `1+2`", "expr", {text("1+2")}},
        {"~a: psynth `60 0` 1", "pattern_synth", {text("`60 0`"), num(1)}},
        {"~a: p_synth `60 0` 2", "pattern_synth", {text("`60 0`"), num(2)}},
        {"~a: msg_synth \\hi 0.01 0.5", "msgsynth", {text("\\hi"), num(0.01f), num(0.5f)}},
        {"~a: envperc 0.001 2.0", "envperc", {num(0.001f), num(2)}},
        {"~a: adsr 0.1 0.2 0.5 1", "adsr", {num(0.1f), num(0.2f), num(0.5f), num(1)}},
        {"~a: reverb 1 2 3 4 5", "reverb", {num(1), num(2), num(3), num(4), num(5)}},
        {"~a: plate 0.15", "plate", {num(0.15f)}},
        {"~a: adc 1", "adc", {num(1)}},
        {"~a: get ~b", "get", {ref("~b")}},
        {"~a: balance ~l ~r", "balance", {ref("~l"), ref("~r")}},
        {"~a: mix ~d1 ~d2 rate", "mix", {ref("~d1"), ref("~d2"), ref("rate")}},
        {"~a: arrange ~a 4 ~b 2", "arrange", {ref("~a"), num(4), ref("~b"), num(2)}},
        {"~a: choose 60 -3", "choose", {NodeParam{NodeParam::NumberList{{60, -3}}}}},
        {"~a: eval `x := x + 1; x`", "eval", {text("x := x + 1; x")}},
    };
    // ASSERT stops the test at the first score that does not give exactly one node, before
    // node_names[0] is read.
    for (const StatementCase& c : cases) {
        const ChainEntry entry = only_chain(c.score);
        ASSERT_EQ(entry.node_names.size(), 1u) << c.score;
        EXPECT_EQ(entry.node_names[0], c.name) << c.score;
        EXPECT_EQ(entry.node_params[0], c.params) << c.score;
    }
}

// Each number is placed as the only parameter of a sin node and compared against the float it must
// round to.
TEST(ChainTableBuilder, NumbersRoundToTheNearestFloat) {
    struct NumberCase {
        const char* written;
        float expected;
    };
    // 16777217 is 2^24+1, halfway between 16777216 and 16777218, and the tie goes to 16777216,
    // whose last mantissa bit is even. 16777219 lies between 16777218 and 16777220, and the tie
    // goes to 16777220.
    const std::vector<NumberCase> cases = {
        {"0.1", 0.1f},
        {"-0.5", -0.5f},
        {"+3", 3.0f},
        {"1.", 1.0f},
        {"2.5e3", 2500.0f},
        {"1.5E-2", 0.015f},
        // Halfway between two floats: ties go to the even one.
        {"16777217", 16777216.0f},
        {"16777219", 16777220.0f},
        {"0.333", 0.333f},
    };
    for (const NumberCase& c : cases) {
        const ChainEntry entry = only_chain(std::string("~a: sin ") + c.written);
        EXPECT_EQ(entry.node_params.at(0), ParamList{num(c.expected)}) << c.written;
    }
    // A value beyond the float range becomes infinity instead of an error. "-0" keeps its sign
    // bit, which plain equality with 0 could not tell apart.
    const ParamList huge = only_chain("~a: sin 1.0e39").node_params.at(0);
    EXPECT_EQ(huge, ParamList{num(std::numeric_limits<float>::infinity())});
    const ParamList negative_zero = only_chain("~a: sin -0").node_params.at(0);
    EXPECT_TRUE(std::signbit(std::get<NodeParam::Number>(negative_zero.at(0).value).value));
}

// Four steps split the bar into quarters: 60 at 0, the rest at 0.25, ~a at 0.5 and 62 at 0.75. In
// "60-12 __" there are two half-bar steps. The compound's two notes split the first half, at 0 and
// 0.25, and "__" is one rest.
TEST(ChainTableBuilder, SequencesPlaceNotesWithinTheBar) {
    // Rests take their place but leave no event; note references keep their text.
    EXPECT_EQ(only_chain("~a: seq 60 _ ~a 62").node_params[0],
              ParamList{sequence({note(0.0f, num(60)), note(0.5f, ref("~a")),
                                  note(0.75f, num(62))})});
    // A signed note starts a new note of the same compound.
    EXPECT_EQ(only_chain("~a: seq 60-12 __").node_params[0],
              ParamList{sequence({note(0.0f, num(60)), note(0.25f, num(-12))})});
    // A sequence of only rests still builds, as an empty sequence.
    EXPECT_EQ(only_chain("~a: seq _").node_params[0], ParamList{sequence({})});
}

// A quoted list followed by (n) is a pattern with span n, and an empty () gives span 1. Without
// parentheses the list is an event with no span. A leading blank and the ",|" separator are
// accepted between items.
TEST(ChainTableBuilder, PatternsAndEventsKeepTheirItemsAndSpan) {
    EXPECT_EQ(only_chain("~a: sig \"60@0 62@0.25\"(2)").node_params[0],
              ParamList{pattern({item(num(60), 0.0f), item(num(62), 0.25f)}, 2.0f)});
    EXPECT_EQ(only_chain("~a: sig \" 60@0,|61@0.5\"()").node_params[0],
              ParamList{pattern({item(num(60), 0.0f), item(num(61), 0.5f)}, 1.0f)});
    EXPECT_EQ(only_chain("~a: lpf \"300@0 900@0.5\" 2").node_params[0],
              (ParamList{event({item(num(300), 0.0f), item(num(900), 0.5f)}), num(2)}));
    EXPECT_EQ(only_chain("~a: psampler \"\\dum1@0 60@0.5\"(1)").node_params[0],
              ParamList{pattern({item(text("\\dum1"), 0.0f), item(num(60), 0.5f)}, 1.0f)});
    // A sample name where a number is expected stays a text; the engine gives
    // such items its fallback value.
    EXPECT_EQ(only_chain("~a: sig \"\\dum1@0\"").node_params[0],
              ParamList{event({item(text("\\dum1"), 0.0f)})});
}

// A breakpoint's time is a list of terms (bars, milliseconds, seconds) paired with its value.
language::PointEntry breakpoint(std::vector<NodeParam> time_terms, float value) {
    return language::PointEntry{NodeParam{NodeParam::Time{std::move(time_terms)}}, num(value)};
}
NodeParam bar(float v) { return NodeParam{NodeParam::Bar{v}}; }
NodeParam ms(float v) { return NodeParam{NodeParam::Milliseconds{v}}; }
NodeParam sec(float v) { return NodeParam{NodeParam::Seconds{v}}; }
NodeParam points(std::vector<language::PointEntry> entries) {
    return NodeParam{NodeParam::Points{std::move(entries)}};
}

// "1/2 - 10_ms" becomes the terms bar 0.5 and ms -10, so subtraction is stored as a negated term.
// With no span or loop mark, the list is followed by span -1 and looping false.
TEST(ChainTableBuilder, PointListsReadTimesSpanAndLoopMark) {
    EXPECT_EQ(only_chain("~a: [1/4 => 0.5 2 => 1 1/2 - 10_ms => 0 1 + 0.5_s => -1]").node_params[0],
              (ParamList{points({breakpoint({bar(0.25f)}, 0.5f), breakpoint({bar(2)}, 1),
                                 breakpoint({bar(0.5f), ms(-10)}, 0),
                                 breakpoint({bar(1), sec(0.5f)}, -1)}),
                         num(-1), flag(false)}));

    struct SpanCase {
        const char* score;
        float span;
        bool looping;
    };
    // "!" alone sets looping with span 1. "*n" sets span n, "/n" sets span 1/n, so "/(1/2)" gives
    // 2. Separators may sit between "*" and its number, and a span mark on the next line still
    // applies.
    const std::vector<SpanCase> cases = {
        {"~a: [0 => 1]", -1.0f, false},
        {"~a: [0 => 1] !", 1.0f, true},
        {"~a: [0 => 1] *4 !", 4.0f, true},
        {"~a: [0 => 1] /2", 0.5f, false},
        {"~a: [0 => 1] /(1/2)", 2.0f, false},
        {"~a: [0 => 1] *,|3", 3.0f, false},
        {"~a: []\n*2", 2.0f, false},
    };
    for (const SpanCase& c : cases) {
        const ParamList params = only_chain(c.score).node_params.at(0);
        ASSERT_EQ(params.size(), 3u) << c.score;
        EXPECT_EQ(params[1], num(c.span)) << c.score;
        EXPECT_EQ(params[2], flag(c.looping)) << c.score;
    }
    EXPECT_EQ(only_chain("~a: []").node_params[0][0], points({}));
    // Blanks around the "/" of a bar are blanks, not part of the numbers.
    EXPECT_EQ(only_chain("~a: [1 / 4 => 2]").node_params[0][0],
              points({breakpoint({bar(0.25f)}, 2)}));
}

// The later ~a replaces the earlier one whole, with no merging. A line starting with ">>"
// continues the chain above it, and comment lines add nothing. The last check shows two statements
// on one line are both read, so "~y.." is a chain.
TEST(ChainTableBuilder, ChainsKeepOrderAndTheLastDefinitionWins) {
    const ChainTable table = table_of(
        "~a: sin 1 >> mul 2\n"
        "~b: saw 3\n"
        "~a: tri 4\n"
        ">> pan 0.5 >> delayn 3\n"
        "// a comment line\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("~a").node_names, (std::vector<std::string>{"tri", "pan", "delayn"}));
    EXPECT_EQ(table.at("~a").node_params,
              (std::vector<ParamList>{{num(4)}, {num(0.5f)}, {num(3)}}));
    EXPECT_EQ(table.at("~b").node_names, (std::vector<std::string>{"saw"}));
    EXPECT_TRUE(table_of("").empty());
    EXPECT_TRUE(table_of("// only a comment\n\n   \n").empty());
    EXPECT_TRUE(table_of("_x: sin 1 ~y..: sin 2").contains("~y.."));
}

}  // namespace
}  // namespace builder_test
