// The runtime's contract, checked with small grammars written directly over
// ParserState: which pairs survive, and which attempts a failed parse reports.
#include "peg/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace peg {
namespace {

enum class R : unsigned char { a, b, c, word, kw, outer, inner, digit, tok, group };

using S = ParserState<R>;

const char* name(R r) {
    static const char* const names[] = {"a",     "b",     "c",     "word", "kw",
                                        "outer", "inner", "digit", "tok",  "group"};
    return names[static_cast<int>(r)];
}

// "rule[start,end](children)" for every pair, to compare trees as text.
std::string dump(const Pairs<R>& pairs) {
    std::string out;
    for (Pair<R> p : pairs) {
        if (!out.empty()) out += ' ';
        out += name(p.rule());
        out += '[' + std::to_string(p.start()) + ',' + std::to_string(p.end()) + ']';
        if (!p.children().empty()) out += '(' + dump(p.children()) + ')';
    }
    return out;
}

template <class F>
std::string tree_of(std::string_view input, F start) {
    auto result = parse<R>(input, start);
    if (auto* tree = std::get_if<Tree<R>>(&result)) return dump(tree->pairs());
    return "error";
}

template <class F>
Error<R> error_of(std::string_view input, F start) {
    auto result = parse<R>(input, start);
    if (auto* error = std::get_if<Error<R>>(&result)) return *error;
    ADD_FAILURE() << "parse of " << input << " succeeded";
    return {};
}

using Lists = ParsingError<R>;

Lists lists(const Error<R>& e) { return std::get<Lists>(e.variant); }

bool b_rule(S& s) {
    return s.rule(R::b, [&] { return s.literal("b"); });
}
bool c_rule(S& s) {
    return s.rule(R::c, [&] { return s.literal("c"); });
}
// a = "a" (b | c)+
bool a_rule(S& s) {
    return s.rule(R::a, [&] {
        return s.sequence([&] {
            return s.literal("a") && (b_rule(s) || c_rule(s)) &&
                   s.repeat([&] { return b_rule(s) || c_rule(s); });
        });
    });
}

TEST(PegParser, PairsNestAndFailedAttemptsLeaveNone) {
    EXPECT_EQ(tree_of("abcb", a_rule), "a[0,4](b[1,2] c[2,3] b[3,4])");
    // The start rule need not reach the end of the input.
    EXPECT_EQ(tree_of("abx", a_rule), "a[0,2](b[1,2])");
    // A sequence that fails part way gives back its pairs and its position.
    const auto ab_then_c = [](S& s) {
        return s.rule(R::outer, [&] {
            return s.sequence([&] { return b_rule(s) && c_rule(s); }) || b_rule(s);
        });
    };
    EXPECT_EQ(tree_of("bb", ab_then_c), "outer[0,1](b[0,1])");
}

TEST(PegParser, ErrorListsTheRulesExpectedAtTheFarthestPosition) {
    const Error<R> e = error_of("ax", a_rule);
    EXPECT_EQ(e.location, (std::variant<Position, Span>(Position{1})));
    EXPECT_EQ(lists(e), (Lists{{R::b, R::c}, {}}));
    EXPECT_EQ(std::get<LineColumn>(e.line_column), (LineColumn{1, 2}));
    EXPECT_EQ(e.line_text, "ax");
}

TEST(PegParser, AnOuterRuleReplacesSeveralInnerAttemptsButNotASingleOne) {
    // outer = b | c at the failing position: two inner entries, so outer stands.
    const auto either = [](S& s) {
        return s.rule(R::outer, [&] { return b_rule(s) || c_rule(s); });
    };
    EXPECT_EQ(lists(error_of("x", either)), (Lists{{R::outer}, {}}));
    // outer = b: the single entry that b leaves stands for outer.
    const auto only_b = [](S& s) { return s.rule(R::outer, [&] { return b_rule(s); }); };
    EXPECT_EQ(lists(error_of("x", only_b)), (Lists{{R::b}, {}}));
    // A rule that fails past its start is recorded where it began, not where it stopped.
    const auto ab = [](S& s) {
        return s.rule(R::outer, [&] { return s.sequence([&] { return b_rule(s) && c_rule(s); }); });
    };
    const Error<R> e = error_of("bx", ab);
    EXPECT_EQ(e.location, (std::variant<Position, Span>(Position{1})));
    EXPECT_EQ(lists(e), (Lists{{R::c}, {}}));
}

TEST(PegParser, NegativeLookaheadRecordsTheRefusedRule) {
    const auto kw = [](S& s) { return s.rule(R::kw, [&] { return s.literal("if"); }); };
    // word = !kw [a-z]+
    const auto word = [&](S& s) {
        return s.rule(R::word, [&] {
            return s.sequence([&] {
                return s.negative_lookahead([&] { return kw(s); }) && s.range('a', 'z') &&
                       s.repeat([&] { return s.range('a', 'z'); });
            });
        });
    };
    EXPECT_EQ(tree_of("then", word), "word[0,4]");
    // "word" fails too, but under the lookahead only "kw" is left: one entry, so it stands.
    EXPECT_EQ(lists(error_of("iffy", word)), (Lists{{}, {R::kw}}));
    // A double negation runs the body in positive mode: a failure there is a positive,
    // and nothing matched inside leaves a pair.
    const auto must_see_kw = [&](S& s) {
        return s.rule(R::outer, [&] {
            return s.sequence([&] {
                return s.negative_lookahead([&] {
                    return s.negative_lookahead([&] { return kw(s); });
                }) && s.range('a', 'z');
            });
        });
    };
    EXPECT_EQ(tree_of("if", must_see_kw), "outer[0,1]");
    EXPECT_EQ(lists(error_of("xy", must_see_kw)), (Lists{{R::kw}, {}}));
}

TEST(PegParser, AtomicModeHidesNormalRulesButNotCompoundAtomicOnes) {
    const auto digit = [](S& s) { return s.rule(R::digit, [&] { return s.range('0', '9'); }); };
    const auto tok = [&](S& s) {
        return s.atomic(Atomicity::CompoundAtomic,
                        [&] { return s.rule(R::tok, [&] { return s.literal("t"); }); });
    };
    // group is atomic: its body runs in atomic mode.
    const auto group = [&](S& s) {
        return s.rule(R::group, [&] {
            return s.atomic(Atomicity::Atomic,
                            [&] { return s.repeat([&] { return digit(s) || tok(s); }); });
        });
    };
    EXPECT_EQ(tree_of("1t2t", group), "group[0,4](tok[1,2] tok[3,4])");
    // group = (digit | tok) digit: nothing inside an atomic rule is recorded, so the
    // failure of digit at 1 is not reported; only the group itself, at 0.
    const auto strict = [&](S& s) {
        return s.rule(R::group, [&] {
            return s.atomic(Atomicity::Atomic, [&] {
                return s.sequence([&] { return (digit(s) || tok(s)) && digit(s); });
            });
        });
    };
    const Error<R> e = error_of("1?", strict);
    EXPECT_EQ(e.location, (std::variant<Position, Span>(Position{0})));
    EXPECT_EQ(lists(e), (Lists{{R::group}, {}}));
    // An atomic rule inside another atomic rule leaves no pair.
    const auto outer = [&](S& s) {
        return s.atomic(Atomicity::CompoundAtomic, [&] {
            return s.rule(R::outer,
                          [&] { return s.atomic(Atomicity::Atomic, [&] { return group(s); }); });
        });
    };
    EXPECT_EQ(tree_of("12", outer), "outer[0,2]");
}

TEST(PegParser, CharacterOperations) {
    struct Case {
        const char* what;
        std::string_view input;
        bool (*op)(S&);
        bool matches;
        std::size_t end;
    };
    const Case cases[] = {
        {"insensitive literal", "E5", [](S& s) { return s.literal_insensitive("e"); }, true, 1},
        {"insensitive only for letters", "Ab", [](S& s) { return s.literal_insensitive("aB"); },
         true, 2},
        {"exact literal keeps case", "E", [](S& s) { return s.literal("e"); }, false, 0},
        {"literal past the end", "a", [](S& s) { return s.literal("ab"); }, false, 0},
        {"range on a multi-byte character", "\xC3\xA4", [](S& s) { return s.range(0xE0, 0xFF); },
         true, 2},
        {"range refuses outside", "A", [](S& s) { return s.range('a', 'z'); }, false, 0},
        {"any takes a whole character", "\xE2\x82\xAC", [](S& s) { return s.any(); }, true, 3},
        {"any takes one malformed byte", "\xE2\x82", [](S& s) { return s.any(); }, true, 1},
        {"any at the end", "", [](S& s) { return s.any(); }, false, 0},
        {"start of input", "x", [](S& s) { return s.start_of_input(); }, true, 0},
        {"end of input", "", [](S& s) { return s.end_of_input(); }, true, 0},
        {"repeat of an empty match ends", "x",
         [](S& s) { return s.repeat([&] { return s.optional([&] { return s.literal("y"); }); }); },
         true, 0},
    };
    for (const Case& c : cases) {
        S s(c.input);
        EXPECT_EQ(c.op(s), c.matches) << c.what;
        EXPECT_EQ(s.position(), c.end) << c.what;
    }
}

}  // namespace
}  // namespace peg
