/*
 * Parses the text forms of note events. strip_whitespace removes Unicode white space from UTF-8
 * text, and parse_f32 reads a string that must be one whole float. The two event parsers build on
 * these: pattern events are comma-separated time and note pairs, and a timed note is written time
 * => note. Unreadable input gives an empty result or nullopt.
 */
#include "synthesis/node/synth/event_text.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace synthesis {

namespace {

// These are exactly the code points with the Unicode White_Space property, so non-breaking and
// ideographic spaces are stripped too.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Length of the UTF-8 sequence starting at `text[i]` and its code point; an
// invalid sequence counts as one byte that is no white space.
std::pair<std::size_t, char32_t> decode(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return {1, lead};
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {1, 0xfffd};
    }
    // A sequence cut off by the end of the text, or one with a follow-on byte that is not
    // 10xxxxxx, also advances by one byte only, so decoding resumes at the next byte.
    if (i + length > text.size()) return {1, 0xfffd};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80) return {1, 0xfffd};
        code = (code << 6) | (next & 0x3f);
    }
    // An overlong form (a space written in two bytes, say) is no character.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length]) return {1, 0xfffd};
    return {length, code};
}

// Only the six ASCII blanks separate the numbers of a pattern piece, tested byte by byte.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Invalid bytes decode to U+FFFD, which is not white space, so they are copied through unchanged.
std::string strip_whitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [length, code] = decode(text, i);
        if (!is_white_space(code)) result.append(text.substr(i, length));
        i += length;
    }
    return result;
}

std::optional<float> parse_f32(std::string_view text) {
    // std::from_chars rejects a leading plus, so one is removed here; a second sign after it, as
    // in "++1" or "+-1", is refused.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
    const char* const first = text.data();
    const char* const last = text.data() + text.size();
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be the number: "1.5x" gives nullopt even though its prefix parsed.
    if (end != last) return std::nullopt;
    if (error == std::errc{}) return value;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // A number beyond the float range is still a number: it becomes an
    // infinity, and one too small becomes zero (or a denormal), by sign.
    double wide = 0.0;
    // The text is retried as a double: "1e39" fits and casts to float infinity, and "1e-50" casts
    // to zero. Beyond even double range, the sign of the exponent decides, so "1e-400" gives 0.
    const auto [wide_end, wide_error] = std::from_chars(first, last, wide);
    if (wide_error == std::errc{} && wide_end == last) return static_cast<float>(wide);
    const bool negative = text.front() == '-';
    const auto exponent = text.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                      text[exponent + 1] == '-';
    if (tiny) return negative ? -0.0f : 0.0f;
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
}

// Backticks are dropped first, then the text is split at commas. Each piece whose first two
// blank-separated tokens both parse becomes a (time, note) pair. For example, "0 60, 0.5 62,"
// gives (0, 60) and (0.5, 62); the empty last piece is skipped, as is a piece with one number.
std::vector<std::pair<float, float>> parse_pattern_events(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '`') clean.push_back(c);

    std::vector<std::pair<float, float>> events;
    std::string_view rest = clean;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        std::optional<float> numbers[2];
        std::size_t found = 0;
        bool valid = true;
        // The loop stops after two tokens, so the "x" in "0 60 x" is never parsed.
        for (std::size_t i = 0; i < piece.size() && found < 2;) {
            if (is_blank(piece[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < piece.size() && !is_blank(piece[end])) ++end;
            numbers[found] = parse_f32(piece.substr(i, end - i));
            if (!numbers[found]) valid = false;
            ++found;
            i = end;
        }
        if (valid && found == 2) events.emplace_back(*numbers[0], *numbers[1]);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return events;
}

// All white space goes first, so "1.5 => 60" gives (1.5, 60). Text after a second arrow is cut, so
// "1=>60=>x" gives (1, 60).
std::optional<std::pair<float, float>> parse_timed_note(std::string_view text) {
    const std::string clean = strip_whitespace(text);
    const auto arrow = clean.find("=>");
    if (arrow == std::string::npos) return std::nullopt;
    const std::string_view view = clean;
    const std::string_view time = view.substr(0, arrow);
    std::string_view note = view.substr(arrow + 2);
    note = note.substr(0, note.find("=>"));
    const auto seconds = parse_f32(time);
    const auto value = parse_f32(note);
    if (!seconds || !value) return std::nullopt;
    return std::pair{*seconds, *value};
}

}  // namespace synthesis
