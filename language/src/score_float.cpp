#include "language/score_float.hpp"

#include <cctype>
#include <cstdlib>
#include <string>

namespace language {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts exactly the decimal forms the score language writes, so that the
// C library never sees hex floats, "inf", "nan" or leading blanks.
bool is_decimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits_start) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == exponent_start) return false;
    }
    return i == text.size();
}

}  // namespace

std::optional<float> parse_score_float(std::string_view text) {
    if (!is_decimal(text)) return std::nullopt;
    // strtof rounds correctly and saturates to infinities; the program never
    // changes the "C" locale, so "." is the decimal point.
    const std::string terminated(text);
    return std::strtof(terminated.c_str(), nullptr);
}

}  // namespace language
