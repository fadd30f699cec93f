#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace synthesis {

// A copy of `text` without any character that has the Unicode White_Space
// property. Bytes that are not valid UTF-8 are kept as they are.
std::string strip_whitespace(std::string_view text);

// Reads a whole text as a 32-bit float ("60", "-0.5", ".25", "1e3", "+2").
// Anything else, an empty text or trailing characters included, gives nothing.
std::optional<float> parse_f32(std::string_view text);

// The (first, second) number pairs of a note-pattern text such as "0 60, 0.5 67":
// backquotes are removed, pieces are separated by ",", the numbers of a piece
// by blanks (spaces, and also tabs and line breaks). A piece that does not
// start with two numbers is skipped; parts after the second are ignored.
std::vector<std::pair<float, float>> parse_pattern_events(std::string_view text);

// The (seconds, note) of a one-event text such as "1.5 => 60": white space is
// removed, the text is split at "=>" and its first two pieces are read. Nothing
// when the text has no "=>" or either piece is not a number.
std::optional<std::pair<float, float>> parse_timed_note(std::string_view text);

}  // namespace synthesis
