// Scores the builder refuses, and how.
#include "build_helpers.hpp"

namespace builder_test {
namespace {

using language::GrammarRule;
using language::ParseError;

ParseError error_of(std::string_view score) {
    language::BuildResult result = language::build_ast(score);
    if (!std::holds_alternative<ParseError>(result)) {
        ADD_FAILURE() << "score builds: " << score;
        return {};
    }
    return std::get<ParseError>(std::move(result));
}

TEST(ChainTableBuilderErrors, ParseErrorsPassThroughUnchanged) {
    const ParseError error = error_of("  ;");
    EXPECT_EQ(error, std::get<ParseError>(language::parse_rule(GrammarRule::block, "  ;")));
    const auto& lists = std::get<language::ParsingError>(error.variant);
    EXPECT_EQ(lists.positives, (std::vector<GrammarRule>{GrammarRule::EOI, GrammarRule::reference}));
    EXPECT_EQ(std::get<peg::Position>(error.location).pos, 2u);
}

// Texts the grammar accepts but the table cannot hold are refused with a
// message at the statement, so the score's author learns where.
TEST(ChainTableBuilderErrors, StatementsWithoutDataAreRefusedWithTheirPlace) {
    const ParseError sendpass = error_of("~a: sin 1\n~b: sendpass ~a");
    EXPECT_EQ(std::get<peg::Position>(sendpass.location).pos, 14u);
    EXPECT_EQ(std::get<peg::LineColumn>(sendpass.line_column), (peg::LineColumn{2, 5}));
    EXPECT_EQ(sendpass.line_text, "~b: sendpass ~a");
    EXPECT_NE(std::get<peg::CustomError>(sendpass.variant).message.find("sendpass"),
              std::string::npos);
}

}  // namespace
}  // namespace builder_test
