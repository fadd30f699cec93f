/*
 * Tests demo::print_engine_status and demo::describe_invalid_utf8 on 256-byte status arrays. Byte
 * 0 holds the kind and bytes 2 to 255 hold a 254-byte message field. Kind 0 prints nothing. Any
 * other kind prints the whole field, NUL padding included, when it is valid UTF-8; otherwise it
 * prints a line giving the position describe_invalid_utf8 reports.
 */
#include "soundtrack/engine_status.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using Status = std::array<std::uint8_t, 256>;

// Messages longer than 254 bytes are cut to fit, and byte 1 stays zero.
Status make_status(std::uint8_t kind, const std::string& message) {
    Status s{};
    s[0] = kind;
    for (std::size_t i = 0; i < message.size() && i < 254; ++i) {
        s[2 + i] = static_cast<std::uint8_t>(message[i]);
    }
    return s;
}

std::string printed(const Status& status) {
    // Prints into a temporary file; ftell after printing gives the length, and the file is rewound
    // so it can be read back.
    std::FILE* f = std::tmpfile();
    demo::print_engine_status(status, f);
    std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    // Shrinks the string to the bytes actually read.
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return out;
}

TEST(PrintEngineStatus, PrintsTheWholeFieldOrSaysWhereItBreaks) {
    const std::string missing = "cannot use this non-exist samples \\smp";
    const std::string parse = "pos[2], line[1], col[3], positives[EOI, reference], negatives[]";
    // 253 ASCII bytes and the first byte of a three-byte character: the field
    // ends inside the character.
    std::string cut(253, 'a');
    cut += '\xE2';
    // 252 bytes plus the 2-byte character fill the field exactly, so no NUL padding is printed.
    std::string full(252, 'b');
    full += "\xC3\xA9";  // the field ends right after a whole two-byte character

    struct Case {
        const char* what;
        Status status;
        std::string expected;
    };
    // A kind-0 status prints nothing even when it carries text.
    const Case cases[] = {
        {"nothing to report", make_status(0, "ignored"), ""},
        {"parse error", make_status(1, parse),
         "Sorvel audio error! " + parse + std::string(254 - parse.size(), '\0') + "\n"},
        {"missing sample", make_status(2, missing),
         "Sorvel audio error! " + missing + std::string(254 - missing.size(), '\0') + "\n"},
        {"full field", make_status(3, full), "Sorvel audio error! " + full + "\n"},
        {"cut character", make_status(3, cut),
         "Sorvel audio error but cannot parse it! incomplete UTF-8 character at index 253\n"},
        {"stray byte", make_status(1, "ab\xFF"),
         "Sorvel audio error but cannot parse it! invalid UTF-8 byte at index 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(c.status), c.expected);
    }
}

TEST(DescribeInvalidUtf8, FindsTheFirstBadPosition) {
    struct Case {
        std::string text;
        const char* expected;  // nullptr: well-formed
    };
    // In "sequence of N bytes", N counts the bytes taken before the one that breaks the sequence:
    // E2 82 followed by Z gives 2 at index 2, and E0 followed by 80 gives 1.
    const Case cases[] = {
        {std::string("plain\0\0", 7), nullptr},
        {"\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB5", nullptr},  // two, three and four bytes
        {"\xF4\x8F\xBF\xBF", nullptr},                      // U+10FFFF
        {"x\xC0\x80", "invalid UTF-8 byte at index 1"},     // overlong lead
        {"\xE0\x80\x80", "invalid UTF-8 sequence of 1 bytes at index 0"},      // overlong
        {"\xED\xA0\x80", "invalid UTF-8 sequence of 1 bytes at index 0"},      // surrogate
        {"\xF4\x90\x80\x80", "invalid UTF-8 sequence of 1 bytes at index 0"},  // too large
        {"ab\xE2\x82Z", "invalid UTF-8 sequence of 2 bytes at index 2"},
        {"\x80", "invalid UTF-8 byte at index 0"},
        {"ok\xF0\x9F\x8E", "incomplete UTF-8 character at index 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        const auto got = demo::describe_invalid_utf8(bytes);
        if (c.expected == nullptr) {
            // The streamed *got is only evaluated when the expectation fails, which is when got
            // holds a value.
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.expected);
        }
    }
}

}  // namespace
