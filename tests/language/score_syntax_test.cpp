// Structure of whole scores: lines, chains, comments, blanks, and the errors
// that malformed scores give.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "language/parse.hpp"
#include "parse_helpers.hpp"

namespace language {
namespace {

using testing::error_text;
using testing::match;
using R = GrammarRule;

// Reads the score file whole in binary mode, so its line breaks reach the parser byte for byte. A
// file that cannot be opened gives an empty string, which the size check in the first test then
// catches.
std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScoreSyntax, DemoScoreParsesIntoItsLines) {
    const std::string score = demo_score();
    // Pinning the byte count ties the line count and the names checked below to this exact file
    // content.
    ASSERT_EQ(score.size(), 2072u);
    // The block rule is the start rule. On failure the assertion prints the formatted error for
    // the same input.
    auto result = parse_rule(R::block, score);
    ASSERT_TRUE(std::holds_alternative<ParseTree>(result)) << error_text(R::block, score);
    const ParsePairs top = std::get<ParseTree>(result).pairs();
    // A successful parse holds a single block pair covering every byte, from 0 to the score's
    // size.
    ASSERT_EQ(top.size(), 1u);
    const ParsePair block = top[0];
    EXPECT_EQ(block.rule(), R::block);
    EXPECT_EQ(block.start(), 0u);
    EXPECT_EQ(block.end(), score.size());

    std::vector<std::string> names;
    std::size_t eoi = 0;
    // The block's children are the lines in order, then one EOI pair placed at the end of the
    // input. Comments, blanks and semicolons leave no pairs of their own.
    for (ParsePair child : block.children()) {
        if (child.rule() == R::EOI) {
            ++eoi;
            EXPECT_EQ(child.start(), score.size());
            continue;
        }
        // Every line is exactly a chain name followed by its chain. The name's text is collected
        // so the first and last names can be checked below.
        ASSERT_EQ(child.rule(), R::line);
        ASSERT_EQ(child.children().size(), 2u);
        EXPECT_EQ(child.children()[0].rule(), R::reference);
        EXPECT_EQ(child.children()[1].rule(), R::chain);
        names.emplace_back(child.children()[0].text());
    }
    EXPECT_EQ(names.size(), 29u);
    EXPECT_EQ(eoi, 1u);
    EXPECT_EQ(names.front(), "~loadlfo");
    EXPECT_EQ(names.back(), "o");

    // One line in full: every statement and parameter pair, with texts.
    const ParsePair load = block.children()[1];
    // Index 1 is the second line, whose lpf takes the first line's name as its source.
    // shape_with_text shows each leaf pair's matched text in quotes.
    EXPECT_EQ(testing::shape_with_text(load.children()),
              "reference\"~load\" chain("
              "node(imp(number(float\"0.0\"))) "
              "node(sawsynth(number(float\"0.01\") number(float\"2.0\"))) "
              "node(lpf(reference\"~loadlfo\" number(float\"20.0\"))) "
              "node(mul(number(float\"0.1\"))))");
}

// match gives the shape of the pairs without their texts, so an empty score still yields the block
// and its EOI.
TEST(ScoreSyntax, AcceptedLayouts) {
    struct Case {
        const char* what;
        std::string_view input;
        std::string_view shape;
    };
    // Several of these pair with a refusal in the error test below. A ">>" may open a continuation
    // line, but after an empty line only a point list carries the chain on, because the list
    // consumes the line breaks after it.
    const Case cases[] = {
        {"empty score", "", "block(EOI)"},
        {"blanks, newlines and comments only", "\n  \n// a\r\n\r\n// b", "block(EOI)"},
        {"leading blanks and trailing blanks", "  ~a: sin 1  \n",
         "block(line(reference chain(node(sin(number(integer))))) EOI)"},
        {"blank lines between lines", "~a: sin 1\n\n   \n~b: saw 2\n",
         "block(line(reference chain(node(sin(number(integer))))) "
         "line(reference chain(node(saw(number(integer))))) EOI)"},
        {"two definitions on one physical line", "~a: sin 1 ~b: sin 2",
         "block(line(reference chain(node(sin(number(integer))))) "
         "line(reference chain(node(sin(number(integer))))) EOI)"},
        {"one ; after a line", "~a: sin 1;\n",
         "block(line(reference chain(node(sin(number(integer))))) EOI)"},
        {"comment after a statement", "~a: sin 1 // hum\n~b: sin 2",
         "block(line(reference chain(node(sin(number(integer))))) "
         "line(reference chain(node(sin(number(integer))))) EOI)"},
        {">> at the start of the next line", "~a: sin 1\n  >> mul 2",
         "block(line(reference chain(node(sin(number(integer))) node(mul(number(integer))))) EOI)"},
        {"no blanks around : and >>", "o:sin 1>>mul 2",
         "block(line(reference chain(node(sin(number(integer))) node(mul(number(integer))))) EOI)"},
        {">> past empty lines after a point list", "~a: [0=>1]\n\n\n>> mul 2",
         "block(line(reference chain(node(point_node(points(point(time(number(integer)) "
         "number(integer))))) node(mul(number(integer))))) EOI)"},
        {"a point list takes its line break; the next line follows", "~a: [0=>1]\n~b: sin 1",
         "block(line(reference chain(node(point_node(points(point(time(number(integer)) "
         "number(integer))))))) line(reference chain(node(sin(number(integer))))) EOI)"},
        {"a span and loop mark on the lines after the list", "~a: [] \n /2\n !\n",
         "block(line(reference chain(node(point_node(points math_expression(number(integer)) "
         "is_looping)))) EOI)"},
        {"reference with .. as chain name", "~a..: sin 1",
         "block(line(reference(loose_match) chain(node(sin(number(integer))))) EOI)"},
    };
    // Each case is labelled with its description so a failing layout is named in the output.
    for (const Case& c : cases) {
        EXPECT_EQ(match(R::block, c.input), c.shape) << c.what;
    }
}

// error_text reads "pos P line L col C +[expected] -[refused]", where pos is a byte offset and col
// counts characters. For "~a: sin 1;;" the line takes the first semicolon, so the second one, at
// byte 10 and column 11, fails with only EOI or another line's name expected.
TEST(ScoreSyntax, ParseErrorsGivePositionAndRules) {
    struct Case {
        const char* what;
        std::string_view input;
        std::string_view error;
    };
    // In the multi-byte case the two quoted characters take four bytes, so the second semicolon
    // sits at byte 17 but column 16. A carriage return after a statement is refused, even though a
    // comment may end with "\r\n".
    const Case cases[] = {
        {"; alone", ";", "pos 0 line 1 col 1 +[block] -[]"},
        {"; after two blanks", "  ;", "pos 2 line 1 col 3 +[EOI, reference] -[]"},
        {"a second ; after a line", "~a: sin 1;;", "pos 10 line 1 col 11 +[EOI, reference] -[]"},
        {">> after an empty line", "~a: sin 1\n\n>> mul 2",
         "pos 11 line 3 col 1 +[EOI, reference] -[]"},
        {">> ending a line, statement on the next", "~a: sin 1 >>\nmul 2",
         "pos 12 line 1 col 13 +[node] -[]"},
        {"bare name beginning with r after sin", "~a: sin rate",
         "pos 8 line 1 col 9 +[] -[node_name]"},
        {"\\r\\n line breaks", "~a: sin 1\r\n~b: sin 2\r\n",
         "pos 9 line 1 col 10 +[EOI, reference] -[]"},
        {"multi-byte characters count as one column each", "~a: expr `\xC3\xA4\xC3\xB6` ;;",
         "pos 17 line 1 col 16 +[EOI, reference] -[]"},
        {"multi-byte character before the error on its line", "~a: sin 1 // x\n  ~\xC3\xA4",
         "pos 17 line 2 col 3 +[EOI, reference] -[]"},
        // "sin" reads as a chain name; what fails farthest is its optional "..".
        {"a bare statement without a chain name", "sin 1", "pos 3 line 1 col 4 +[loose_match] -[]"},
        {"a chain name without statement", "~a:", "pos 3 line 1 col 4 +[node] -[]"},
        {"one ; after a comment, then a second", "// c\r\n;;",
         "pos 7 line 2 col 2 +[EOI, reference] -[]"},
    };
    // Same labelling as the accepted layouts, comparing the whole error string.
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(R::block, c.input), c.error) << c.what;
    }
}

// line_text is the error's line. Its break characters are shown as visible symbols, one per
// character, only when the error falls on that line break.
TEST(ScoreSyntax, ErrorLineTextShowsLineBreaksAtTheErrorPosition) {
    // std::get throws if the input parses, so every input here has to fail.
    const auto line_of = [](std::string_view input) {
        auto result = parse_rule(R::block, input);
        return std::get<ParseError>(result).line_text;
    };
    EXPECT_EQ(line_of("~a: sin 1\r\n"), "~a: sin 1\u240D\u240A");
    EXPECT_EQ(line_of("~a: sin 1 >>\nmul 2"), "~a: sin 1 >>\u240A");
    // The error lies inside the second line before its break, so no break symbol is appended.
    EXPECT_EQ(line_of("~a: sin 1\n  ;;\n~b: sin 2"), "  ;;");
}

// Whichever rule fails deepest, the reported lists never name the rules in hidden. Errors inside
// comments, blanks, code blocks and eval bodies are therefore reported through an enclosing rule.
TEST(ScoreSyntax, ErrorListsNeverHoldSilentOrAtomicInnerRules) {
    // Inputs that fail inside comments, blanks, code blocks and eval bodies.
    const std::string_view inputs[] = {
        "~a: expr `\\q`", "~a: eval `x := 1; Y`", "~a: eval `a\tb`", "~a: meta `\\u12`",
        "// x\n;;",       "~a: sin\t\t",          "~a: seq 1_~ab 2",
    };
    const R hidden[] = {R::comment, R::var,        R::WHITESPACE, R::ws,
                        R::char_,   R::value_char, R::valid_token};
    for (std::string_view input : inputs) {
        auto result = parse_rule(R::block, input);
        const auto* error = std::get_if<ParseError>(&result);
        ASSERT_NE(error, nullptr) << input;
        // std::get throws unless the error holds the positive and negative rule lists, which every
        // input here is expected to give.
        const auto& lists = std::get<ParsingError>(error->variant);
        for (R rule : hidden) {
            EXPECT_EQ(std::count(lists.positives.begin(), lists.positives.end(), rule), 0) << input;
            EXPECT_EQ(std::count(lists.negatives.begin(), lists.negatives.end(), rule), 0) << input;
        }
    }
}

// rule_name drops the trailing underscore that the enumerators return_, char_ and float_ carry.
// The casts pin two enumerator positions, and the static_assert keeps GrammarRule one byte wide.
TEST(ScoreSyntax, RuleNamesAndReservedWords) {
    EXPECT_EQ(rule_name(R::EOI), "EOI");
    EXPECT_EQ(rule_name(R::return_), "return");
    EXPECT_EQ(rule_name(R::char_), "char");
    EXPECT_EQ(rule_name(R::float_), "float");
    EXPECT_EQ(rule_name(R::node_name), "node_name");
    EXPECT_EQ(static_cast<int>(R::sin), 59);
    EXPECT_EQ(static_cast<int>(R::integer), 83);
    static_assert(sizeof(GrammarRule) == 1);
    std::ostringstream out;
    // write_rule_name hands back the stream it wrote to, so its state can be checked.
    EXPECT_TRUE(write_rule_name(R::pattern_event_body, out).good());
    EXPECT_EQ(out.str(), "pattern_event_body");

    // These fix the order of the reserved-word list at its first entry, its last entry and one
    // inner entry.
    EXPECT_EQ(node_name_words.front(), "reverb");
    EXPECT_EQ(node_name_words[64], "r");
    EXPECT_EQ(node_name_words.back(), "meta");
    // Every reserved word on its own is a node_name match; it is a prefix test,
    // so "spd" matches as "sp".
    for (std::string_view word : node_name_words) {
        // Only the first nine characters are compared, because a word may match through an
        // earlier, shorter entry and leave a " + rest" suffix.
        EXPECT_EQ(match(R::node_name, word).substr(0, 9), "node_name") << word;
    }
    // "r" is a reserved word, which is why "rate" matches with "ate" left over and why a bare
    // "rate" is refused as an argument in the statement tests. "getx" has no matching entry.
    EXPECT_EQ(match(R::node_name, "spd"), "node_name + d");
    EXPECT_EQ(match(R::node_name, "rate"), "node_name + ate");
    EXPECT_EQ(match(R::node_name, "getx"), "fail");
}

}  // namespace
}  // namespace language
