// Building in reused parse memory: the same tables and errors as a fresh
// build, with the pair storage kept from one score to the next.
#include "build_helpers.hpp"

namespace builder_test {
namespace {

// Scores of every outcome: tables, a syntax error, a refused statement, an
// empty table, and the largest first so the memory is sized by it.
std::vector<std::string> scores() {
    std::string many_chains;
    for (int n = 0; n < 300; ++n) {
        many_chains +=
            "~c" + std::to_string(n) + ": sin " + std::to_string(110 + n) + " >> mul 0.001\n";
    }
    return {many_chains + demo_score(),
            demo_score(),
            "  ;",
            "~a: sin 1\n~b: sendpass ~a",
            "",
            "o: mix ~a ~b\n~a: saw 2\n~b: tri 3 >> lpf 200 2"};
}

TEST(ParseMemory, BuildsWhatAFreshBuildBuilds) {
    language::ParseMemory memory;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& score : scores()) {
            EXPECT_EQ(language::build_ast(score, memory), language::build_ast(score))
                << "round " << round << ": " << score.substr(0, 40);
        }
    }
}

TEST(ParseMemory, KeepsThePairStorageOfTheLargestScore) {
    language::ParseMemory memory;
    const std::vector<std::string> all = scores();
    language::build_ast(all[0], memory);
    const auto* storage = memory.records.data();
    const std::size_t capacity = memory.records.capacity();
    EXPECT_GT(capacity, 1000u);
    for (const std::string& score : all) {
        language::build_ast(score, memory);
        EXPECT_EQ(memory.records.data(), storage) << score.substr(0, 40);
        EXPECT_EQ(memory.records.capacity(), capacity);
    }
}

}  // namespace
}  // namespace builder_test
