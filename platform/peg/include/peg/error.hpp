// The record of a failed parse: which rules were expected and which refused at
// the farthest position any rule was attempted.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "peg/position.hpp"

namespace peg {

template <class Rule>
struct ParsingError {
    std::vector<Rule> positives;  // expected here; sorted by rule index, no repeats
    std::vector<Rule> negatives;  // refused here; sorted by rule index, no repeats
    bool operator==(const ParsingError&) const = default;
};

struct CustomError {
    std::string message;
    bool operator==(const CustomError&) const = default;
};

struct Position {
    std::size_t pos = 0;
    bool operator==(const Position&) const = default;
};

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

template <class Rule>
struct Error {
    std::variant<ParsingError<Rule>, CustomError> variant;
    std::variant<Position, Span> location;
    // One LineColumn for a Position, a pair of them for a Span.
    std::variant<LineColumn, std::pair<LineColumn, LineColumn>> line_column;
    std::string line_text;
    bool operator==(const Error&) const = default;
};

}  // namespace peg
