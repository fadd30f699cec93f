/*
 * Finds the characters, lines and line text around a byte position in UTF-8 input. One strict
 * check of UTF-8 sequences is shared by char_length, decode_char and line_column. A byte that
 * starts no valid sequence counts as one character, so any input can still be walked. line_column
 * counts from the start of the input, while line_text looks outwards from the position.
 */
#include "peg/position.hpp"

#include <algorithm>

namespace peg {
namespace {

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at pos, or 0 when there is none
// (overlong forms, surrogates and values beyond U+10FFFF are malformed).
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char b0 = at(0);
    // Counting the bytes that remain lets a sequence cut off by the end of the input read as
    // malformed instead of reading past it.
    const std::size_t left = s.size() - pos;
    if (b0 < 0x80) return 1;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode overlong two-byte
    // forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) return (left >= 2 && is_continuation(at(1))) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !is_continuation(at(1)) || !is_continuation(at(2))) return 0;
        if (b0 == 0xE0 && at(1) < 0xA0) return 0;   // overlong
        if (b0 == 0xED && at(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !is_continuation(at(1)) || !is_continuation(at(2)) ||
            !is_continuation(at(3)))
            return 0;
        if (b0 == 0xF0 && at(1) < 0x90) return 0;   // overlong
        if (b0 == 0xF4 && at(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

std::size_t char_length(std::string_view input, std::size_t pos) {
    const std::size_t n = utf8_sequence_length(input, pos);
    // A zero length becomes 1, so a malformed byte still moves the walk on by one.
    return n == 0 ? 1 : n;
}

char32_t decode_char(std::string_view input, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(input[pos + i]); };
    switch (utf8_sequence_length(input, pos)) {
        case 1:
            return at(0);
        case 2:
            return (char32_t(at(0) & 0x1F) << 6) | (at(1) & 0x3F);
        case 3:
            return (char32_t(at(0) & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
        case 4:
            return (char32_t(at(0) & 0x07) << 18) | (char32_t(at(1) & 0x3F) << 12) |
                   (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
        default:
            // A malformed byte decodes to its own value, matching char_length's count of one.
            return at(0);
    }
}

LineColumn line_column(std::string_view input, std::size_t pos) {
    pos = std::min(pos, input.size());
    LineColumn lc;
    std::size_t i = 0;
    // The walk is linear in pos. If pos falls inside a multi-byte character, that character is
    // still counted.
    while (i < pos) {
        const char c = input[i];
        if (c == '\n') {
            ++lc.line;
            lc.column = 1;
            ++i;
        } else if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
            ++lc.line;
            lc.column = 1;
            i += 2;
        } else {
            ++lc.column;
            i += char_length(input, i);
        }
    }
    return lc;
}

std::string line_text(std::string_view input, std::size_t pos) {
    pos = std::min(pos, input.size());
    // The search starts at pos - 1, so a "\n" at pos ends this line rather than starting it.
    const std::size_t before = pos == 0 ? std::string_view::npos : input.rfind('\n', pos - 1);
    const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
    const std::size_t newline = input.find('\n', pos);
    // The end includes the "\n" so that it can be shown as a control picture.
    const std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
    const bool show_breaks = pos < input.size() && (input[pos] == '\r' || input[pos] == '\n');

    std::string text;
    text.reserve(end - begin + 6);
    for (std::size_t i = begin; i < end; ++i) {
        const char c = input[i];
        if (c == '\r' || c == '\n') {
            if (show_breaks) text += c == '\r' ? "\u240D" : "\u240A";
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace peg
