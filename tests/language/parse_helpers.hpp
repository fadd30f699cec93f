// Helpers that turn parse results into short texts, so that tables of cases
// can state the expected tree or error in one line each.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "language/parse.hpp"

namespace language::testing {

// The rule names of a pair run, children in parentheses: "sin(number(integer))".
inline std::string shape(const ParsePairs& pairs) {
    std::string out;
    for (ParsePair p : pairs) {
        if (!out.empty()) out += ' ';
        out += rule_name(p.rule());
        if (!p.children().empty()) out += '(' + shape(p.children()) + ')';
    }
    return out;
}

// The same with the text of every pair that has no children: integer"60".
inline std::string shape_with_text(const ParsePairs& pairs) {
    std::string out;
    for (ParsePair p : pairs) {
        if (!out.empty()) out += ' ';
        out += rule_name(p.rule());
        if (p.children().empty()) {
            out += '"' + std::string(p.text()) + '"';
        } else {
            out += '(' + shape_with_text(p.children()) + ')';
        }
    }
    return out;
}

// Runs `rule` over `input`: "fail" when it fails, otherwise the shape of what
// matched, followed by " + " and the unconsumed rest of the input when the
// match stopped early. For `node` the wrapper is left out and the statement
// pair shown.
inline std::string match(GrammarRule rule, std::string_view input, bool with_text = false) {
    auto result = parse_rule(rule, input);
    const auto* tree = std::get_if<ParseTree>(&result);
    if (tree == nullptr) return "fail";
    ParsePairs pairs = tree->pairs();
    const std::size_t end = tree->matched_end();
    if (rule == GrammarRule::node && !pairs.empty()) pairs = pairs[0].children();
    std::string out = with_text ? shape_with_text(pairs) : shape(pairs);
    if (end < input.size()) out += " + " + std::string(input.substr(end));
    return out;
}

inline std::string names(const std::vector<GrammarRule>& rules) {
    std::string out;
    for (GrammarRule r : rules) {
        if (!out.empty()) out += ", ";
        out += rule_name(r);
    }
    return "[" + out + "]";
}

// The error of a parse as "pos 3 line 1 col 4 +[EOI, reference] -[]", or
// "parsed" when the input parses.
inline std::string error_text(GrammarRule rule, std::string_view input) {
    auto result = parse_rule(rule, input);
    const auto* error = std::get_if<ParseError>(&result);
    if (error == nullptr) return "parsed";
    const auto& lists = std::get<ParsingError>(error->variant);
    const auto pos = std::get<peg::Position>(error->location).pos;
    const auto lc = std::get<peg::LineColumn>(error->line_column);
    return "pos " + std::to_string(pos) + " line " + std::to_string(lc.line) + " col " +
           std::to_string(lc.column) + " +" + names(lists.positives) + " -" +
           names(lists.negatives);
}

}  // namespace language::testing
