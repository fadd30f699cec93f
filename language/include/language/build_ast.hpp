// The bridge from score text to data: parses a whole score and makes the chain
// table of canonical node names and typed parameter lists.
#pragma once

#include <string_view>
#include <variant>

#include "language/parse.hpp"
#include "language/score_model.hpp"

namespace language {

using BuildResult = std::variant<ChainTable, ParseError>;

// Parses `score` from the rule `block` and walks every line into the table.
// A text that does not parse gives the parser's error unchanged. A few texts
// parse but carry nothing the table can hold (a `sendpass` statement, a point
// list span that does not evaluate); they give a ParseError whose variant is a
// peg::CustomError naming the problem, located at the statement or span, so
// the caller reports them like any other refused score. Nothing is kept
// between calls.
BuildResult build_ast(std::string_view score);

// The same, parsing in `memory`, which keeps the parse's storage for the
// next call: the same result, without allocating or faulting in the tree
// again once the memory has held a score as large.
BuildResult build_ast(std::string_view score, ParseMemory& memory);

}  // namespace language
