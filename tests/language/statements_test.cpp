// Node statements, run through the `node` rule so that the ordered choice
// between statements and their aliases is part of what is checked. The
// expected text is the statement pair's shape, " + " and what it left
// unconsumed, or "fail".
#include <gtest/gtest.h>

#include "parse_helpers.hpp"

namespace language {
namespace {

using R = GrammarRule;
using testing::error_text;
using testing::match;

// One statement text and the match text that the node rule is expected to give for it.
struct Case {
    std::string_view input;
    std::string_view expected;
};

// Runs each case in the half-open range through the node start rule and tags any failure with its
// input. An empty range checks nothing.
void expect_statements(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(match(R::node, c->input), c->expected) << c->input;
    }
}

// Blanks, commas, pipes and tabs can separate a statement name from its arguments, but a newline
// cannot. A name glued to its number fails, and names are case-sensitive. Aliases give the
// canonical pair, so noiz, sig, hpf and apfgain yield noise, constsig, rhpf and apfmsgain.
TEST(Statements, SignalFilterRoutingAndEffect) {
    // A statement with a fixed count of arguments stops after that count and leaves the rest
    // unconsumed, as reverb does with a sixth number; fewer arguments fail. Where the guard
    // applies, a bare name beginning with a reserved word fails, yet mix and balance still take
    // "rate" as a reference. imp, speed, plate and constsig refuse references. lpf accepts a
    // quoted event as its source, while rhpf does not. A quoted event followed by parentheses,
    // even empty ones, becomes a pattern.
    const Case cases[] = {
        {"sin 440", "sin(number(integer))"},
        {"sin ~lfo", "sin(reference)"},
        {"sin,440", "sin(number(integer))"},
        {"sin|440", "sin(number(integer))"},
        {"sin\t 440", "sin(number(integer))"},
        {"sin440", "fail"},
        {"sin\n440", "fail"},
        {"SIN 440", "fail"},
        {"sin 1 ", "sin(number(integer)) +  "},  // trailing blanks are the chain's
        // the reserved-word guard on bare names; "~" names and names like getx pass
        {"sin rate", "fail"},
        {"sin ~rate", "sin(reference)"},
        {"sin getx", "sin(reference)"},
        {"mul sum2", "fail"},
        {"pan mixer", "fail"},
        {"saw 2.0", "saw(number(float))"},
        {"squ ~a", "squ(reference)"},
        {"tri 1", "tri(number(integer))"},
        {"add 0.5", "add(number(float))"},
        {"onepole ~cut", "onepole(reference)"},
        {"onepole rate", "fail"},
        {"delayn 10", "delayn(number(integer))"},
        {"delayms 3500", "delayms(number(integer))"},
        {"delayms ratio", "fail"},
        {"imp 0.0", "imp(number(float))"},
        {"imp ~a", "fail"},
        {"adc 1", "adc(number(integer))"},
        {"noiz 42", "noise(number(integer))"},
        {"noise 42", "noise(number(integer))"},
        {"speed 0.5", "speed(number(float))"},
        {"speed ~a", "fail"},
        {"plate 0.15", "plate(number(float))"},
        {"plate ~a", "fail"},
        {"sig 1", "constsig(number(integer))"},
        {"constsig \"1@0\"",
         "constsig(event(pattern_event_body(value_time(number(integer) number(integer)))))"},
        {"constsig \"1@0\"(4)",
         "constsig(pattern(pattern_event_body(value_time(number(integer) number(integer))) "
         "number(integer)))"},
        {"constsig ~a", "fail"},
        // filters: a source, then a required strict number
        {"lpf ~loadlfo 20.0", "lpf(reference number(float))"},
        {"lpf 200.0 40.0", "lpf(number(float) number(float))"},
        {"lpf \"1@0\" 2",
         "lpf(event(pattern_event_body(value_time(number(integer) number(integer)))) "
         "number(integer))"},
        {"lpf \"1@0\"() 2",
         "lpf(pattern(pattern_event_body(value_time(number(integer) number(integer)))) "
         "number(integer))"},
        {"lpf 200.0", "fail"},
        {"lpf 200 ~q", "fail"},
        {"lpf rate 2", "fail"},
        {"hpf 200 2", "rhpf(number(integer) number(integer))"},
        {"rhpf ~a 2", "rhpf(reference number(integer))"},
        {"rhpf 200", "fail"},
        {"rhpf \"1@0\" 2", "fail"},
        {"apfgain 1 2", "apfmsgain(number(integer) number(integer))"},
        {"apfmsgain ~a 0.5", "apfmsgain(reference number(float))"},
        {"apfmsgain 1 ~b", "fail"},
        // routing
        {"get ~a", "get(reference)"},
        {"get 1", "fail"},
        {"get rate", "fail"},
        {"balance ~a rate", "balance(reference reference)"},
        {"balance ~a", "fail"},
        {"balance ~a ~b ~c", "balance(reference reference) +  ~c"},
        {"mix ~d1 ~d2 ~d3 ~d4 ~d5 ~ss",
         "mix(reference reference reference reference reference reference)"},
        {"mix ~a ~b  >>", "mix(reference reference) +   >>"},
        {"mix rate sum", "mix(reference reference)"},
        {"mix", "fail"},
        {"mix 1", "fail"},
        {"sendpass ~a ~b", "sendpass(reference reference)"},
        {"reverb 1 2 3 4 5",
         "reverb(number(integer) number(integer) number(integer) number(integer) number(integer))"},
        {"reverb 1 2 3 4", "fail"},
        {"reverb 1 2 3 4 5 6",
         "reverb(number(integer) number(integer) number(integer) number(integer) number(integer)) "
         "+  6"},
        {"reverb 1 2 ~a 4 5", "fail"},
    };
    // Passes the whole case array as a pointer range.
    expect_statements(std::begin(cases), std::end(cases));
}

// Sequences read notes into compounds. "_" is a rest within a compound, and a signed number starts
// a new note in the same compound, so "60-12" is one compound of two notes. A note reference takes
// a single letter after "~", which is why "~ab 1" stops after "~a" and leaves "b 1".
TEST(Statements, EnvelopeSequenceSamplerAndSynth) {
    // A list stops before the first item it cannot read, so "seq 1 2.5" and "choose 1 2 3.5" leave
    // the decimal over. A list that cannot read its first item fails. A point list consumes the
    // line breaks after it and can take a span and a loop mark on the following lines, but once
    // the loop mark is read, a span after it is left over.
    const Case cases[] = {
        {"envperc 0.001 2.0", "envperc(number(float) number(float))"},
        {"envperc 1,2", "envperc(number(integer) number(integer))"},
        {"envperc 1", "fail"},
        {"envperc 1 2 3", "envperc(number(integer) number(integer)) +  3"},
        {"envperc\n1 2", "fail"},
        {"sawsynth 0.01 2.0", "sawsynth(number(float) number(float))"},
        {"squsynth 1 2", "squsynth(number(integer) number(integer))"},
        {"trisynth 1 2", "trisynth(number(integer) number(integer))"},
        {"trisynth 1", "fail"},
        {"adsr 1 2 3 4", "adsr(number(integer) number(integer) number(integer) number(integer))"},
        {"adsr 1 2 3", "fail"},
        {"bd 0.1", "bd(number(float))"},
        {"sn 1", "sn(number(integer))"},
        {"hh 0.09", "hh(number(float))"},
        {"bd sin", "fail"},
        {"BD 1", "fail"},
        // sequences
        {"seq 70 55", "seq(compound_notes(compound(note(integer)) compound(note(integer))))"},
        {"seq 80_80", "seq(compound_notes(compound(note(integer) note(rest) note(integer))))"},
        {"seq __", "seq(compound_notes(compound(note(rest) note(rest))))"},
        {"seq 60-12", "seq(compound_notes(compound(note(integer) note(integer))))"},
        {"seq +5", "seq(compound_notes(compound(note(integer))))"},
        {"seq 1 | 2", "seq(compound_notes(compound(note(integer)) compound(note(integer))))"},
        {"seq ~a~b", "seq(compound_notes(compound(note(note_ref) note(note_ref))))"},
        {"seq ~ab 1", "seq(compound_notes(compound(note(note_ref)))) + b 1"},
        {"seq 1  ", "seq(compound_notes(compound(note(integer)))) +   "},
        {"seq 1.5", "fail"},
        {"seq 1 2.5", "seq(compound_notes(compound(note(integer)))) +  2.5"},
        {"seq", "fail"},
        {"seq ", "fail"},
        {"choose 1 -3 +4", "choose(integer integer integer)"},
        {"choose 1.5", "fail"},
        {"choose 1 2 3.5", "choose(integer integer) +  3.5"},
        {"arrange ~a 4 ~b 2", "arrange(reference number(integer) reference number(integer))"},
        {"arrange sin 4", "arrange(reference number(integer))"},
        {"arrange ~a", "fail"},
        {"arrange ~a 4 ~b 2 ~c",
         "arrange(reference number(integer) reference number(integer)) +  ~c"},
        // samplers
        {"sp \\dum1", "sp(symbol)"},
        {"sp 'kick'", "sp(symbol)"},
        {"sampler \\x", "sp(symbol)"},
        {"sp kick", "fail"},
        {"sp ~a", "fail"},
        {"sp 42", "fail"},
        {"speed 1", "speed(number(integer))"},  // "sp" must not take the start of "speed"
        {"psampler \"\\dum1@0 60@0.5\"",
         "psampler(event(pattern_event_body(value_time(symbol number(integer)) "
         "value_time(number(integer) number(float)))))"},
        {"psampler \"'a'@0\"(2)",
         "psampler(pattern(pattern_event_body(value_time(symbol number(integer))) "
         "number(integer)))"},
        {"psampler 1", "fail"},
        // message and pattern synths
        {"msgsynth 'a' 1 2", "msgsynth(symbol number(integer) number(integer))"},
        {"msg_synth \\a 1 2", "msgsynth(symbol number(integer) number(integer))"},
        {"msgsynth ~a 1 2", "fail"},
        {"msgsynth 1 1 2", "fail"},
        {"msgsynth 'a' 1", "fail"},
        {"psynth `x` 4", "pattern_synth(code(inner) number(integer))"},
        {"p_synth `x` 4", "pattern_synth(code(inner) number(integer))"},
        {"pattern_synth `a\nb` 4", "pattern_synth(code(inner) number(integer))"},
        {"psynth 4", "fail"},
        {"psynth `x`\n4", "fail"},
        // breakpoint signal
        {"[0=>1]", "point_node(points(point(time(number(integer)) number(integer))))"},
        {"[0=>1]\n*4 !",
         "point_node(points(point(time(number(integer)) number(integer))) "
         "math_expression(number(integer)) is_looping)"},
        {"[0=>1]!*4",
         "point_node(points(point(time(number(integer)) number(integer))) is_looping) + *4"},
        {"[0=>1] \n\n", "point_node(points(point(time(number(integer)) number(integer))))"},
    };
    // Same range call for the second table.
    expect_statements(std::begin(cases), std::end(cases));
}

// Where a guard refuses, the refused rule is the error's only entry.
TEST(Statements, GuardsReportTheRefusedRule) {
    // error_text here uses node as the start rule, and the reported position is where the refused
    // argument begins: in "lpf 200 ~q" the "~" is byte 8. With "envperc ~a.. 2", the reference
    // refusal at byte 8 gives way to loose_match at byte 10, the farther failure. An unterminated
    // quote gives a positive symbol entry, and "sin\n1" fails as a whole node at 0.
    const Case cases[] = {
        {"sin rate", "pos 4 line 1 col 5 +[] -[node_name]"},
        {"bd sin", "pos 3 line 1 col 4 +[] -[node_name]"},
        {"lpf 200 ~q", "pos 8 line 1 col 9 +[] -[reference]"},
        {"envperc ~a 2", "pos 8 line 1 col 9 +[] -[reference]"},
        {"envperc ~a.. 2", "pos 10 line 1 col 11 +[] -[loose_match]"},
        {"sp ~a", "pos 3 line 1 col 4 +[] -[reference]"},
        {"sp 42", "pos 3 line 1 col 4 +[] -[integer]"},
        {"sp kick", "pos 3 line 1 col 4 +[] -[node_name]"},  // kick is reserved
        {"sp bang", "pos 3 line 1 col 4 +[] -[reference]"},
        {"sp 'ab", "pos 3 line 1 col 4 +[symbol] -[]"},
        {"sin\n1", "pos 0 line 1 col 1 +[node] -[]"},
    };
    // Each full error string is compared and labelled by its input.
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(R::node, c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace language
