#include "peg/position.hpp"

#include <gtest/gtest.h>

namespace peg {
namespace {

TEST(Position, LineAndColumnCountCharactersAndLineBreaks) {
    struct Case {
        std::string_view input;
        std::size_t pos;
        LineColumn expected;
    };
    const Case cases[] = {
        {"", 0, {1, 1}},
        {"abc", 2, {1, 3}},
        {"ab\ncd", 3, {2, 1}},
        {"ab\ncd", 4, {2, 2}},
        {"a\r\nb", 3, {2, 1}},                 // "\r\n" is one line break
        {"a\r\nb", 2, {2, 1}},                 // between "\r" and "\n": already the next line
        {"a\rb", 2, {1, 3}},                   // a lone "\r" is a character
        {"\xC3\xA4\xE2\x82\xAC;", 5, {1, 3}},  // a two- and a three-byte character
        {"\xF0\x9F\x8E\xB5x", 4, {1, 2}},      // a four-byte character
        {"\xFF\xFEx", 2, {1, 3}},              // malformed bytes count one column each
        {"ab", 99, {1, 3}},                    // clamped to the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_column(c.input, c.pos), c.expected)
            << "pos " << c.pos << " in " << testing::PrintToString(c.input);
    }
}

TEST(Position, LineTextDropsOrShowsLineBreaks) {
    struct Case {
        std::string_view input;
        std::size_t pos;
        std::string_view expected;
    };
    const Case cases[] = {
        {"first\nsecond\nthird", 8, "second"},
        {"first\nsecond\nthird", 14, "third"},
        {"first\nsecond\n", 13, ""},       // at the end after a final "\n"
        {"a;\r\nb", 1, "a;"},              // breaks removed
        {"a;\r\nb", 2, "a;\u240D\u240A"},  // at the "\r": shown as pictures
        {"x\ny\n", 3, "y\u240A"},          // at the "\n"
        {"x\ny\n", 1, "x\u240A"},          // the "\n" ends its own line
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_text(c.input, c.pos), c.expected)
            << "pos " << c.pos << " in " << testing::PrintToString(c.input);
    }
}

}  // namespace
}  // namespace peg
