// Numbers as a score writes them, read into 32-bit floats.
#pragma once

#include <optional>
#include <string_view>

namespace language {

// The 32-bit float nearest to the decimal number the text writes (ties to even):
// an optional sign, at least one digit, an optional "." with any digits after it
// and an optional exponent ("e" or "E", optional sign, digits). Magnitudes
// beyond the float range give an infinity of their sign; "-0" gives -0.
// Anything else (blanks included) is not a number and gives nothing.
std::optional<float> parse_score_float(std::string_view text);

}  // namespace language
