/*
 * Converts a failed score update into an engine status. Each UpdateError alternative picks a
 * StatusKind and a message, and a parse error is spelled out with its location and then either the
 * grammar rules involved or the builder's own message.
 */
#include "engine/update_error.hpp"

#include <sstream>
#include <type_traits>

namespace engine {

namespace {

// Writes rule names separated by commas inside brackets, such as "[chain, node]"; an empty list
// gives "[]".
void write_rules(std::ostream& out, const std::vector<language::GrammarRule>& rules) {
    out << '[';
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i > 0) out << ", ";
        language::write_rule_name(rules[i], out);
    }
    out << ']';
}

// "pos[{}], line[{}], col[{}], " then the expected and refused rules, or the
// builder's own message for a statement it could not turn into data.
std::string parse_message(const language::ParseError& error) {
    std::ostringstream out;
    // A single position prints as "pos[12], " and a span from 3 to 7 as "pos[3..7], ". The line
    // and column below follow the same pattern.
    if (const auto* position = std::get_if<peg::Position>(&error.location)) {
        out << "pos[" << position->pos << "], ";
    } else {
        const auto& span = std::get<peg::Span>(error.location);
        out << "pos[" << span.start << ".." << span.end << "], ";
    }
    if (const auto* at = std::get_if<peg::LineColumn>(&error.line_column)) {
        out << "line[" << at->line << "], col[" << at->column << "], ";
    } else {
        const auto& [from, to] = std::get<std::pair<peg::LineColumn, peg::LineColumn>>(
            error.line_column);
        out << "line[" << from.line << ".." << to.line << "], col[" << from.column << ".."
            << to.column << "], ";
    }
    // A grammar failure lists the rules expected there as positives and the refused ones as
    // negatives. A CustomError, such as build_ast raises for a statement it refuses, contributes
    // only its message.
    if (const auto* lists = std::get_if<language::ParsingError>(&error.variant)) {
        out << "positives";
        write_rules(out, lists->positives);
        out << ", negatives";
        write_rules(out, lists->negatives);
    } else {
        out << std::get<peg::CustomError>(error.variant).message;
    }
    return out.str();
}

}  // namespace

EngineStatus status_of(const UpdateError& error) {
    return std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UpdateError::Parse>) {
                return make_status(StatusKind::ParseError, parse_message(e.error));
            } else if constexpr (std::is_same_v<E, UpdateError::MissingSample>) {
                return make_status(StatusKind::MissingSample,
                                   "cannot use this non-exist samples " + e.name);
            } else if constexpr (std::is_same_v<E, UpdateError::MissingReference>) {
                return make_status(StatusKind::MissingReference,
                                   "cannot use this non-exist reference " + e.name);
            } else {
                // Any alternative other than the three above is an unplayable score that carries
                // its own message.
                return make_status(StatusKind::UnplayableScore, e.message);
            }
        },
        error.value);
}

}  // namespace engine
