/*
 * Maps grammar rules to printable names for diagnostics and output. The private `names` table is
 * indexed by a rule's numeric value, so its entries must follow the order of the `GrammarRule`
 * enumerators. `rule_name` looks a rule up in that table, and `write_rule_name` streams the
 * result. A separate public list, `node_name_words`, holds 69 words.
 */
#include "language/grammar_rule.hpp"

namespace language {
namespace {

// Position i holds the name of the rule whose enum value is i. Inserting or reordering an
// enumerator without editing this table shifts every later name by one.
constexpr std::array<std::string_view, grammar_rule_count> names = {
    "EOI",
    "block",
    "comment",
    "line",
    "chain",
    "node",
    "point_node",
    "points",
    "math_expression",
    "is_looping",
    "point",
    "time",
    "bar",
    "sign",
    "ms",
    "second",
    "psampler",
    "msgsynth",
    "pattern_synth",
    "adc",
    "expr",
    "eval",
    "eval_content",
    "return",
    "eval_sentence",
    "assign_to",
    "assign_value",
    "value_char",
    "valid_token",
    "var",
    "meta",
    "code",
    "inner",
    "char",
    "arrange",
    "reverb",
    "balance",
    "get",
    "sendpass",
    "plate",
    "envperc",
    "delayn",
    "delayms",
    "seq",
    "adsr",
    "choose",
    "mix",
    "apfmsgain",
    "lpf",
    "rhpf",
    "mul",
    "imp",
    "bd",
    "sn",
    "hh",
    "sawsynth",
    "squsynth",
    "trisynth",
    "add",
    "sin",
    "saw",
    "squ",
    "tri",
    "pan",
    "constsig",
    "onepole",
    "speed",
    "noise",
    "sp",
    "event",
    "pattern",
    "pattern_event_body",
    "value_time",
    "number",
    "float",
    "symbol",
    "compound_notes",
    "compound",
    "note",
    "note_ref",
    "reference",
    "loose_match",
    "rest",
    "integer",
    "WHITESPACE",
    "ws",
    "node_name",
};

// This check only compares the count: it fails the build when the last enumerator plus one differs
// from the table size. It cannot detect two entries in the wrong order.
static_assert(static_cast<std::size_t>(GrammarRule::node_name) + 1 == grammar_rule_count);

}  // namespace

// The array size is fixed at 69, so adding or removing a word also needs this bound changed, or
// the build fails.
const std::array<std::string_view, 69> node_name_words = {
    "reverb",   "arrange",  "adsr",     "sig",           "psampler",  "synth",
    "msgsynth", "psynth",   "p_synth",  "pattern_synth", "bd",        "sn",
    "hh",       "squsynth", "trisynth", "seq",           "speed",     "choose",
    "mul",      "add",      "linrange", "apfdecay",      "delayn",    "delaymod",
    "expr",     "eval",     "sin",      "squ",           "imp",       "envperc",
    "sampler",  "noiz",     "lpf",      "plate",         "onepole",   "hpf",
    "pha",      "buf",      "state",    "freeverb",      "pan",       "delay",
    "apfgain",  "comb",     "mix",      "monosum",       "const_sig", "constsig",
    "*",        "sp",       "spd",      "tri",           "noise",     "amplfo",
    "balance",  "rlpf",     "rhpf",     "kick",          "ks",        "shape",
    "sawsynth", "saw",      "script",   "closure",       "r",         "apfmsgain",
    "sendpass", "sum",      "meta",
};

std::string_view rule_name(GrammarRule rule) {
    const auto index = static_cast<std::size_t>(rule);
    // Any value outside the table, such as one cast from an unchecked integer, yields "?" instead
    // of reading past the end.
    return index < names.size() ? names[index] : std::string_view("?");
}

std::ostream& write_rule_name(GrammarRule rule, std::ostream& sink) {
    // Returns the same stream so calls can be chained with further output.
    return sink << rule_name(rule);
}

}  // namespace language
