// Line, column and line text of a byte position, as parse errors report them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peg {

struct LineColumn {
    std::size_t line = 1;    // from 1
    std::size_t column = 1;  // from 1, in characters
    bool operator==(const LineColumn&) const = default;
};

// Length in bytes of the character starting at `pos` (1 to 4). A byte that does
// not begin a well-formed UTF-8 sequence counts as a character of its own, so
// that arbitrary bytes still make progress. `pos` must be below input.size().
std::size_t char_length(std::string_view input, std::size_t pos);

// Decodes the character at `pos` (see char_length for malformed bytes, which
// decode to their byte value).
char32_t decode_char(std::string_view input, std::size_t pos);

// "\n" starts a new line; "\r\n" is one line break (a position between the two
// already lies on the new line); a lone "\r" and every other character add one
// column, whatever its length in bytes. Positions beyond the input are clamped.
LineColumn line_column(std::string_view input, std::size_t pos);

// The line holding `pos`, bounded by "\n". Its "\r" and "\n" are removed, or,
// when the character at `pos` is itself "\r" or "\n", shown as the control
// pictures U+240D and U+240A.
std::string line_text(std::string_view input, std::size_t pos);

}  // namespace peg
