// The notations inside statements: event lists, breakpoint lists, code blocks
// and eval bodies. " + " in an expected text marks what was left unconsumed.
#include <gtest/gtest.h>

#include "parse_helpers.hpp"

namespace language {
namespace {

using R = GrammarRule;
using testing::error_text;
using testing::match;

// One row: the rule, the input it runs over, and the text match() should give for it.
struct Case {
    R rule;
    std::string_view input;
    std::string_view expected;
};

// Runs every row through match(). With `with_text`, leaves are shown with their text, so code and
// eval rows check what was captured, not just the rule names.
void expect_matches(std::initializer_list<Case> cases, bool with_text = false) {
    for (const Case& c : cases) {
        EXPECT_EQ(match(c.rule, c.input, with_text), c.expected)
            << rule_name(c.rule) << " on " << c.input;
    }
}

// The shape of a list holding one integer value at an integer time, as in "60@0".
constexpr std::string_view one_item =
    "pattern_event_body(value_time(number(integer) number(integer)))";

TEST(Notation, EventsAndPatterns) {
    // The second time, 0.5, is a float, so the second value_time ends in number(float); the outer
    // parentheses let "event" be put in front of it.
    const std::string two_items =
        "(pattern_event_body(value_time(number(integer) number(integer)) "
        "value_time(number(integer) number(float))))";
    const std::string event_of_two = "event" + two_items;
    const std::string event_one = "event(" + std::string(one_item) + ")";
    // A space, a comma, a bar or a run of blanks and tabs all give the same two-item shape, but a
    // newline fails. A pattern's count must follow the closing quote directly, as a number; an
    // event stops at its closing quote, which leaves " (2)" unconsumed.
    expect_matches({
        {R::event, "\"60@0\"", event_one},
        {R::pattern, "\"60@0\"(2)", "pattern(" + std::string(one_item) + " number(integer))"},
        {R::pattern, "\"60@0\"()", "pattern(" + std::string(one_item) + ")"},
        {R::event, "\"1@0 2@0.5\"", event_of_two},
        {R::event, "\"1@0,2@0.5\"", event_of_two},
        {R::event, "\"1@0|2@0.5\"", event_of_two},
        {R::event, "\"1@0  \t2@0.5\"", event_of_two},
        {R::event, "\" 1@0\"", event_one},  // blanks may open the list
        {R::event, "\"1@0 \"", "fail"},     // but not close it
        {R::event, "\"1 @0\"", "fail"},
        {R::event, "\"1@ 0\"", "fail"},
        {R::event, "\"kick@0\"", "fail"},
        {R::event, "\"\"", "fail"},
        {R::event, "\"1@0\n2@1\"", "fail"},
        {R::event, "\"'kick'@0\"", "event(pattern_event_body(value_time(symbol number(integer))))"},
        {R::event, "\"\\dum1@0.5\"", "event(pattern_event_body(value_time(symbol number(float))))"},
        {R::event, "\"-1.5e2@0\"",
         "event(pattern_event_body(value_time(number(float(integer)) number(integer))))"},
        {R::pattern, "\"1@0\" (2)", "fail"},
        {R::event, "\"1@0\" (2)", event_one + " +  (2)"},
        {R::pattern, "\"1@0\"( 2)", "fail"},
        {R::pattern, "\"1@0\"(~a)", "fail"},
    });
    // The body starts after the opening quote, leading blanks included.
    auto result = parse_rule(R::event, "\"  1@0\"");
    // pairs()[0] is the event pair, and its first child is the body.
    const ParsePair body = std::get<ParseTree>(result).pairs()[0].children()[0];
    // Offset 0 is the opening quote, so a start of 1 puts both leading blanks inside the body.
    EXPECT_EQ(body.start(), 1u);
    EXPECT_EQ(body.text(), "  1@0");
    // A blank before the closing quote: the error points at the quote.
    EXPECT_EQ(error_text(R::block, "~a: sig \"1@0 \""), "pos 13 line 1 col 14 +[value_time] -[]");
}

// Each row is a whole block and whether it should parse. error_text gives "parsed" only on
// success, so comparing it with "parsed" tells whether the block parsed.
TEST(Notation, NoteListsFailTheScoreWhereTheyStop) {
    struct Score {
        std::string_view input;
        bool parses;
    };
    const Score scores[] = {
        {"~a: seq 60 __ _60 ~a", true}, {"~a: seq 1 2.5", false},  // a decimal is no note
        {"~a: seq ~ab 1", false},                                  // a two-letter note reference
        {"~a: seq 1 x: sin 1", true},    // what follows a note list may be the next line
        {"~a: seq 1 ~b: sin 1", false},  // ~b is a note, so ":" follows a note list
        {"~a: seq 1 ~bc: sin 1", true},  // notes 1 and ~b, then a chain named c
    };
    for (const Score& s : scores) {
        EXPECT_EQ(error_text(R::block, s.input) == "parsed", s.parses) << s.input;
    }
}

TEST(Notation, Breakpoints) {
    // The shape of a point whose time and value are both integers, as in 0=>1.
    const std::string int_point = "point(time(number(integer)) number(integer))";
    // A time is a number or an integer fraction, with at most one offset after it: a sign and a
    // lowercase _ms or _s joined to its number. A value is a plain number. After the list, "*"
    // takes a number and "/" a fraction in parentheses, with no blank after the opening one; "!"
    // marks looping, and a blank after it stays unconsumed.
    expect_matches({
        {R::points, "[]", "points"},
        {R::points, "[ \n\t, ]", "points"},
        {R::points, "[0=>1,\n1/4=>2,\n]",
         "points(" + int_point + " point(time(bar(integer integer)) number(integer)))"},
        {R::points, "[0.5=>1]", "points(point(time(number(float)) number(integer)))"},
        {R::points, "[1.5/2=>1]", "fail"},
        {R::points, "[1 / 4=>1]", "points(point(time(bar(integer integer)) number(integer)))"},
        {R::points, "[1\n/\n4=>1]", "points(point(time(bar(integer integer)) number(integer)))"},
        {R::points, "[1/4+20_ms=>1]",
         "points(point(time(bar(integer integer) sign ms(number(integer))) number(integer)))"},
        {R::points, "[1/4 -\n 20_ms => 1]",
         "points(point(time(bar(integer integer) sign ms(number(integer))) number(integer)))"},
        {R::points, "[1 + 0.5_s=>1]",
         "points(point(time(number(integer) sign second(number(float))) number(integer)))"},
        {R::points, "[1+-2_s=>1]",
         "points(point(time(number(integer) sign second(number(integer))) number(integer)))"},
        {R::points, "[1+20 _ms=>1]", "fail"},
        {R::points, "[1+20_ MS=>1]", "fail"},
        {R::points, "[1+20_MS=>1]", "fail"},
        {R::points, "[1+20_ms+1_s=>1]", "fail"},
        {R::points, "[0=>-1]", "points(point(time(number(integer)) number(integer)))"},
        {R::points, "[0=>~a]", "fail"},
        {R::points, "[0=>1/2]", "fail"},
        {R::points, "[0=>1\r]", "fail"},
        {R::points, "[0= >1]", "fail"},
        {R::points, "[0=>1 1=>2]", "points(" + int_point + " " + int_point + ")"},
        {R::points, "[0=>1-1=>2]", "points(" + int_point + " " + int_point + ")"},
        {R::points, "[0=>11=>2]", "fail"},
        {R::point_node, "[0=>1]*4",
         "point_node(points(" + int_point + ") math_expression(number(integer)))"},
        {R::point_node, "[0=>1]/ (1/2)",
         "point_node(points(" + int_point + ") math_expression(bar(integer integer)))"},
        {R::point_node, "[0=>1]/(2)", "point_node(points(" + int_point + ")) + /(2)"},
        {R::point_node, "[0=>1]/( 1/2)", "point_node(points(" + int_point + ")) + /( 1/2)"},
        {R::point_node, "[0=>1]\n*4\n!",
         "point_node(points(" + int_point + ") math_expression(number(integer)) is_looping)"},
        {R::point_node, "[0=>1] ! ", "point_node(points(" + int_point + ") is_looping) +  "},
    });
    // The point takes the blanks after its value; the statement those after its list.
    auto result = parse_rule(R::point_node, "[0=>1 ]\n\n");
    // The input is 9 characters, so an end of 9 means the node took both trailing newlines.
    const ParsePair node = std::get<ParseTree>(result).pairs()[0];
    EXPECT_EQ(node.end(), 9u);
    // children()[0] is the points pair and its first child the single point, whose text keeps the
    // blank before "]".
    EXPECT_EQ(node.children()[0].children()[0].text(), "0=>1 ");
}

// A code block's inner text is kept exactly as written, escapes and UTF-8 bytes included. A
// malformed escape, an escaped backquote or a missing closing backquote fails. "script" builds the
// same meta pair as "meta", and only expr lets newlines come before the block.
TEST(Notation, CodeBlocks) {
    expect_matches(
        {
            {R::node, "expr ``", "expr(code(inner\"\"))"},
            {R::node, "expr `a\nb`", "expr(code(inner\"a\nb\"))"},
            {R::node, "expr `\\n`", "expr(code(inner\"\\n\"))"},  // escapes stay as written
            {R::node, "expr `\\u00e9\\\"`", "expr(code(inner\"\\u00e9\\\"\"))"},
            {R::node, "expr `\\u00e`", "fail"},
            {R::node, "expr `\\``", "fail"},
            {R::node, "expr `\\q`", "fail"},
            {R::node, "expr `\xC3\xA4`", "expr(code(inner\"\xC3\xA4\"))"},
            {R::node, "expr\n\n`x`", "expr(code(inner\"x\"))"},
            {R::node, "script `x`", "meta(code(inner\"x\"))"},
            {R::node, "meta `x`", "meta(code(inner\"x\"))"},
            {R::node, "meta\n`x`", "fail"},
            {R::node, "expr `x", "fail"},
        },
        true);
}

// A body is a run of "name := value;" sentences and then a return expression, which may be empty.
// An assigned value keeps the blanks before its ";". A tab inside an expression fails, but tabs
// and newlines between sentences do not. Names that start with "_" or a capital fail, and so do
// "=", "!" and function calls.
TEST(Notation, EvalBodies) {
    expect_matches(
        {
            {R::node, "eval `x + 1`", "eval(eval_content(return\"x + 1\"))"},
            {R::node, "eval\n`x`", "eval(eval_content(return\"x\"))"},
            {R::node, "eval ``", "eval(eval_content(return\"\"))"},
            {R::node, "eval `a := 1; b := a * 2;`",
             "eval(eval_content(eval_sentence(assign_to\"a\" assign_value\"1\") "
             "eval_sentence(assign_to\"b\" assign_value\"a * 2\") return\"\"))"},
            {R::node, "eval `a := 1  ;x`",
             "eval(eval_content(eval_sentence(assign_to\"a\" assign_value\"1  \") return\"x\"))"},
            {R::node, "eval `\n a:=1;\t\n b`",
             "eval(eval_content(eval_sentence(assign_to\"a\" assign_value\"1\") return\"b\"))"},
            {R::node, "eval `a := 1;\tb := 2;x`",
             "eval(eval_content(eval_sentence(assign_to\"a\" assign_value\"1\") "
             "eval_sentence(assign_to\"b\" assign_value\"2\") return\"x\"))"},
            {R::node, "eval `x >= 1 <= 2 == 3 != 4 % 2 ^ 1 & [t]`",
             "eval(eval_content(return\"x >= 1 <= 2 == 3 != 4 % 2 ^ 1 & [t]\"))"},
            {R::node, "eval `a\tb`", "fail"},
            {R::node, "eval `\tx`", "fail"},
            {R::node, "eval `x;`", "fail"},
            {R::node, "eval `_a := 1; a`", "fail"},
            {R::node, "eval `A := 1; 1`", "fail"},
            {R::node, "eval `x = 1`", "fail"},
            {R::node, "eval `x ! 1`", "fail"},
            {R::node, "eval `max(x, y)`", "fail"},
            {R::node, "eval x", "fail"},
        },
        true);
    // The eval_content pair is everything between the backquotes.
    auto result = parse_rule(R::eval, "eval ` a := 1; a `");
    // pairs()[0] is the eval pair and its first child the eval_content, whose text keeps the
    // blanks at both ends.
    const ParsePair content = std::get<ParseTree>(result).pairs()[0].children()[0];
    EXPECT_EQ(content.text(), " a := 1; a ");
}

}  // namespace
}  // namespace language
