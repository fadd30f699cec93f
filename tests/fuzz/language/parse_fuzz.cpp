// Parses arbitrary bytes as a score, and again from a start rule picked by the
// first byte, and checks that the result is well formed: every pair lies
// inside its parent and after its elder sibling, a block covers the whole
// input, and an error's position lies within the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "language/parse.hpp"

namespace {

using language::GrammarRule;

void check(bool ok) {
    if (!ok) std::abort();
}

void check_pairs(const language::ParsePairs& pairs, std::size_t low, std::size_t high) {
    std::size_t at = low;
    for (language::ParsePair p : pairs) {
        check(static_cast<std::size_t>(p.rule()) < language::grammar_rule_count);
        check(at <= p.start() && p.start() <= p.end() && p.end() <= high);
        check_pairs(p.children(), p.start(), p.end());
        at = p.end();
    }
}

void check_result(GrammarRule start, std::string_view input) {
    auto result = language::parse_rule(start, input);
    if (const auto* tree = std::get_if<language::ParseTree>(&result)) {
        check(tree->matched_end() <= input.size());
        check_pairs(tree->pairs(), 0, tree->matched_end());
        if (start == GrammarRule::block) {
            check(tree->pairs().size() == 1);
            check(tree->pairs()[0].end() == input.size());
        }
        return;
    }
    const auto& error = std::get<language::ParseError>(result);
    const auto pos = std::get<peg::Position>(error.location).pos;
    check(pos <= input.size());
    const auto lc = std::get<peg::LineColumn>(error.line_column);
    check(lc.line >= 1 && lc.column >= 1 && lc.column <= pos + 1);
    check(std::holds_alternative<language::ParsingError>(error.variant));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_result(GrammarRule::block, input);
    if (size > 0) {
        const auto start = static_cast<GrammarRule>(data[0] % language::grammar_rule_count);
        check_result(start, input.substr(1));
    }
    return 0;
}
