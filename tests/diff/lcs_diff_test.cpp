/*
 * Checks diff::lcs_diff, which turns two name lists into Removed, Common and Added entries. Fixed
 * cases pin down which common subsequence is chosen when several are equally long. A second test
 * checks, for an arbitrary pair of lists, that every position of each list appears exactly once
 * and in order.
 */
#include "diff/lcs_diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using diff::DiffEntry;
using diff::DiffKind;
using Names = std::vector<std::string>;

// The index a kind does not use is 0, so expected entries must match that exactly.
constexpr DiffEntry removed(std::size_t i) { return {DiffKind::Removed, i, 0}; }
constexpr DiffEntry common(std::size_t i, std::size_t j) { return {DiffKind::Common, i, j}; }
constexpr DiffEntry added(std::size_t j) { return {DiffKind::Added, 0, j}; }

std::vector<DiffEntry> run(const Names& a, const Names& b) {
    return diff::lcs_diff<std::string>(a, b);
}

struct Case {
    const char* what;
    Names old_names;
    Names new_names;
    std::vector<DiffEntry> expected;
};

// On ties, additions come before removals: a swap keeps "a" as the common pair, and a rename emits
// added(0) before removed(0). When skipping an old element gives a longer match, the old element
// is removed first.
TEST(LcsDiff, ChoosesTheDocumentedSubsequence) {
    const std::vector<Case> cases = {
        {"both empty", {}, {}, {}},
        {"all new", {}, {"sin", "mul"}, {added(0), added(1)}},
        {"all gone", {"sin", "mul"}, {}, {removed(0), removed(1)}},
        {"unchanged", {"sin", "mul"}, {"sin", "mul"}, {common(0, 0), common(1, 1)}},
        {"insert in the middle",
         {"sin", "mul"},
         {"sin", "lpf", "mul"},
         {common(0, 0), added(1), common(1, 2)}},
        {"swap: a tie adds first", {"a", "b"}, {"b", "a"}, {added(0), common(0, 1), removed(1)}},
        {"rename", {"sin"}, {"saw"}, {added(0), removed(0)}},
        {"skipping old is strictly longer",
         {"x", "a", "b"},
         {"a", "b", "y"},
         {removed(0), common(1, 0), common(2, 1), added(2)}},
        {"trailing pairs are kept after the middle",
         {"a", "x", "z"},
         {"a", "y", "z"},
         {common(0, 0), added(1), removed(1), common(2, 2)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.old_names, c.new_names), c.expected) << c.what;
    }
}

// Whatever the inputs, every position is accounted for once, in order, and the common pairs
// really pair equal names.
TEST(LcsDiff, CoversEveryPositionOnceInOrder) {
    // These two lists have several common subsequences of length 4.
    const Names old_names = {"a", "b", "c", "a", "b", "b", "a"};
    const Names new_names = {"c", "b", "a", "b", "a", "c"};
    const auto entries = run(old_names, new_names);
    std::size_t next_old = 0;
    std::size_t next_new = 0;
    std::size_t commons = 0;
    // Removed and Common entries must walk the old positions 0, 1, 2… without gaps, and Added and
    // Common entries must do the same for the new positions. Each Common entry must pair equal
    // names.
    for (const DiffEntry& e : entries) {
        if (e.kind != DiffKind::Added) {
            EXPECT_EQ(e.old_pos, next_old++);
        }
        if (e.kind != DiffKind::Removed) {
            EXPECT_EQ(e.new_pos, next_new++);
        }
        if (e.kind == DiffKind::Common) {
            EXPECT_EQ(old_names[e.old_pos], new_names[e.new_pos]);
            ++commons;
        }
    }
    EXPECT_EQ(next_old, old_names.size());
    EXPECT_EQ(next_new, new_names.size());
    EXPECT_EQ(commons, 4u);  // the longest common subsequence of these lists has length 4
}

}  // namespace
