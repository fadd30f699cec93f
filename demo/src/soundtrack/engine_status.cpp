/*
 * Checks byte fields for well-formed UTF-8 and uses that check to print the music engine's status
 * record. A record whose kind byte is 0 prints nothing. Otherwise the message field is written as
 * it stands, or the check's description is written when the field is not UTF-8.
 */
#include "soundtrack/engine_status.hpp"

namespace demo {

std::optional<std::string> describe_invalid_utf8(std::span<const std::uint8_t> text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = text[i];
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
        // An ASCII byte stands alone as a character.
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // no overlong forms
            if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else {
            // Lone continuation bytes 0x80 to 0xBF, the leads 0xC0 and 0xC1, and any lead above
            // 0xF4 cannot start a character.
            return "invalid UTF-8 byte at index " + std::to_string(i);
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) {
                return "incomplete UTF-8 character at index " + std::to_string(i);
            }
            const std::uint8_t b = text[i + k];
            // Only the byte after the lead has a narrowed range. For E0 80 the second byte is
            // below A0, which gives "sequence of 1 bytes".
            const std::uint8_t lo = k == 1 ? low : 0x80;
            const std::uint8_t hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) {
                return "invalid UTF-8 sequence of " + std::to_string(k) + " bytes at index " +
                       std::to_string(i);
            }
        }
        i += length;
    }
    return std::nullopt;
}

void print_engine_status(std::span<const std::uint8_t> status, std::FILE* out) {
    // Below two bytes there is no kind byte and message field to read, and a kind of 0 means there
    // is nothing to report.
    if (status.size() < 2 || status[0] == 0) return;
    const auto field = status.subspan(2);
    if (auto problem = describe_invalid_utf8(field)) {
        std::fprintf(out, "Sorvel audio error but cannot parse it! %s\n", problem->c_str());
    } else {
        std::fputs("Sorvel audio error! ", out);
        std::fwrite(field.data(), 1, field.size(), out);
        std::fputc('\n', out);
    }
    std::fflush(out);
}

}  // namespace demo
