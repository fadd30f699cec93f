// The shared tokens, each run as the start rule over a short text. A " + "
// in the expected text marks what the token left unconsumed.
#include <gtest/gtest.h>

#include "parse_helpers.hpp"

namespace language {
namespace {

using R = GrammarRule;
using testing::match;

struct Case {
    R rule;
    std::string_view input;
    std::string_view expected;
};

TEST(Tokens, AcceptAndRefuse) {
    const Case cases[] = {
        // number: a float when there is a point, otherwise an integer
        {R::number, "60", "number(integer)"},
        {R::number, "60.", "number(float)"},
        {R::number, "1.5", "number(float)"},
        {R::number, "-1.5e-3", "number(float(integer))"},
        {R::number, "+2.0E+7", "number(float(integer))"},
        {R::number, "-7", "number(integer)"},
        {R::number, "1.5e3.2", "number(float) + e3.2"},  // the exponent would be a decimal
        {R::number, "1.5e", "number(float) + e"},
        {R::number, "1.5ex", "number(float) + ex"},
        {R::number, "1e5", "number(integer) + e5"},  // an exponent needs a point first
        {R::number, ".5", "fail"},
        {R::number, "-", "fail"},
        {R::number, "+.5", "fail"},
        // integer and float on their own
        {R::integer, "12", "integer"},
        {R::integer, "+3", "integer"},
        {R::integer, "12.", "fail"},  // digits before a point are never an integer
        {R::integer, "12.5", "fail"},
        {R::float_, "5", "fail"},
        {R::float_, "5.e2", "float(integer)"},
        // symbol: quoted or after a backslash; the text keeps its marks
        {R::symbol, "'kick-1_A'", "symbol"},
        {R::symbol, "\\dum1", "symbol"},
        {R::symbol, "\\a'", "symbol + '"},
        {R::symbol, "''", "fail"},
        {R::symbol, "'abc", "fail"},
        {R::symbol, "\\", "fail"},
        {R::symbol, "'a b'", "fail"},
        {R::symbol, "kick", "fail"},
        // reference: optional ~ or _, a lower-case letter, then letters, digits and _
        {R::reference, "~lead", "reference"},
        {R::reference, "_bus", "reference"},
        {R::reference, "lead_2", "reference"},
        {R::reference, "~a..", "reference(loose_match)"},
        {R::reference, "o..", "reference(loose_match)"},
        {R::reference, "~a.", "reference + ."},
        {R::reference, "~a...", "reference(loose_match) + ."},
        {R::reference, "~abC", "reference + C"},
        {R::reference, "~A", "fail"},
        {R::reference, "~1", "fail"},
        {R::reference, "~_a", "fail"},
        {R::reference, "Abc", "fail"},
        {R::reference, "9a", "fail"},
        {R::loose_match, "..", "loose_match"},
        {R::loose_match, ".", "fail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match(c.rule, c.input), c.expected) << rule_name(c.rule) << " on " << c.input;
    }
}

TEST(Tokens, SilentRulesMatchWithoutPairs) {
    const Case cases[] = {
        {R::WHITESPACE, ",", ""},
        {R::WHITESPACE, "|", ""},
        {R::WHITESPACE, "\t", ""},
        {R::WHITESPACE, "\n", "fail"},
        {R::ws, "\n", ""},
        {R::ws, "\r", "fail"},
        {R::comment, "// x\r\n\n\ny", " + y"},
        {R::var, "ab_1", ""},
        {R::var, "_a", "fail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match(c.rule, c.input), c.expected) << rule_name(c.rule) << " on " << c.input;
    }
}

}  // namespace
}  // namespace language
