// The rules of the score grammar, in their fixed order (the index of each is
// part of the language: parse errors list rules sorted by it).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace language {

// Three rules are named after C++ keywords; their enumerators carry a trailing
// underscore, their names (rule_name) do not.
enum class GrammarRule : std::uint8_t {
    EOI,
    block,
    comment,
    line,
    chain,
    node,
    point_node,
    points,
    math_expression,
    is_looping,
    point,
    time,
    bar,
    sign,
    ms,
    second,
    psampler,
    msgsynth,
    pattern_synth,
    adc,
    expr,
    eval,
    eval_content,
    return_,
    eval_sentence,
    assign_to,
    assign_value,
    value_char,
    valid_token,
    var,
    meta,
    code,
    inner,
    char_,
    arrange,
    reverb,
    balance,
    get,
    sendpass,
    plate,
    envperc,
    delayn,
    delayms,
    seq,
    adsr,
    choose,
    mix,
    apfmsgain,
    lpf,
    rhpf,
    mul,
    imp,
    bd,
    sn,
    hh,
    sawsynth,
    squsynth,
    trisynth,
    add,
    sin,
    saw,
    squ,
    tri,
    pan,
    constsig,
    onepole,
    speed,
    noise,
    sp,
    event,
    pattern,
    pattern_event_body,
    value_time,
    number,
    float_,
    symbol,
    compound_notes,
    compound,
    note,
    note_ref,
    reference,
    loose_match,
    rest,
    integer,
    WHITESPACE,
    ws,
    node_name,
};

inline constexpr std::size_t grammar_rule_count = 87;

// The rule's name as the grammar writes it, such as "chain" or "return".
std::string_view rule_name(GrammarRule rule);

// Writes the rule's name, with nothing around it; the stream reports the result.
std::ostream& write_rule_name(GrammarRule rule, std::ostream& sink);

// The reserved words that a bare parameter name may not begin with, in the
// order the guard tries them.
extern const std::array<std::string_view, 69> node_name_words;

}  // namespace language
