// The parse entry of the score grammar.
#pragma once

#include <string_view>
#include <variant>

#include "language/grammar_rule.hpp"
#include "peg/error.hpp"
#include "peg/pairs.hpp"
#include "peg/parser.hpp"

namespace language {

using ParseTree = peg::Tree<GrammarRule>;
using ParsePair = peg::Pair<GrammarRule>;
using ParsePairs = peg::Pairs<GrammarRule>;
using ParseError = peg::Error<GrammarRule>;
using ParsingError = peg::ParsingError<GrammarRule>;

// Runs one rule of the grammar (the system always starts from
// GrammarRule::block) over the whole input. On success the tree's top-level
// pairs are the start rule's pair (none for a silent start rule); the tree
// refers to `input`, which must outlive it. On failure, the error holds the
// farthest position a rule was attempted at, with the rules expected and
// refused there. The start rule need not consume the whole input; `block` does.
std::variant<ParseTree, ParseError> parse_rule(GrammarRule start, std::string_view input);

// The storage of a parse, kept between parses by a caller that parses often
// (the engine parses on the audio thread at every score update).
using ParseMemory = peg::ParseMemory<GrammarRule>;

// The same, working in `memory` (see peg::parse): give the tree's pairs back
// with memory.records = tree.release_records() when done with the tree.
std::variant<ParseTree, ParseError> parse_rule(GrammarRule start, std::string_view input,
                                               ParseMemory& memory);

}  // namespace language
