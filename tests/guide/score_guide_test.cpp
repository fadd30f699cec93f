// docs/score-language.md, kept true: every example builds and plays through
// the engine with the demo's recordings, every error example prints exactly
// the line the guide shows while the music plays on, and together the
// examples use every node kind the factory builds.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "engine/build_node.hpp"
#include "guide_examples.hpp"
#include "guide_player.hpp"
#include "language/build_ast.hpp"
#include "language/grammar_rule.hpp"

namespace guide_test {
namespace {

// Long enough for a change to land at the next bar and play for more than a
// bar after it.
constexpr std::size_t kBlocksBeforeChange = kBlocksPerBar + 100;
constexpr std::size_t kBlocksToPlay = 2 * kBlocksPerBar + 20;
// Quieter than this over two bars is no example that plays.
constexpr float kAudible = 1e-3f;

const GuideExamples& guide() {
    static const GuideExamples examples = read_examples(guide_text());
    return examples;
}

std::string where(const Example& example) {
    return "the example at line " + std::to_string(example.line) + " of the guide";
}

std::string reports_of(const Playback& run) {
    std::ostringstream out;
    for (const Report& report : run.reports)
        out << "\n  block " << report.block << ": " << report.line;
    return out.str();
}

// A fresh engine with `base`'s score set.
Player playing(const Example& base) {
    Player player;
    player.set(base.score);
    return player;
}

TEST(ScoreGuide, ItsExamplesAreMarkedSoThatTheyCanBeChecked) {
    for (const std::string& problem : guide().problems) ADD_FAILURE() << problem;
    EXPECT_FALSE(guide().examples.empty()) << "no examples in the guide at " << ZEN_GUIDE_PATH;
}

TEST(ScoreGuide, EveryExampleBuildsAndPlaysWithoutAReport) {
    const std::vector<Example>& examples = guide().examples;
    for (const Example& example : examples) {
        if (example.kind == ExampleKind::Error) continue;
        SCOPED_TRACE(where(example));
        std::variant<language::ChainTable, language::ParseError> built =
            language::build_ast(example.score);
        EXPECT_TRUE(std::holds_alternative<language::ChainTable>(built)) << "it does not parse";

        Player player;
        if (example.kind == ExampleKind::Change) {
            player.set(examples[static_cast<std::size_t>(example.base)].score);
            const Playback before = player.play(kBlocksBeforeChange);
            EXPECT_TRUE(before.reports.empty())
                << "the score it changes reports" << reports_of(before);
        }
        player.set(example.score);
        const Playback run = player.play(kBlocksToPlay);
        EXPECT_FALSE(player.engine().update_pending) << "it was never applied";
        EXPECT_TRUE(run.reports.empty()) << "it reports" << reports_of(run);
        EXPECT_TRUE(run.finite) << "it makes a sample that is not finite";
        EXPECT_GT(run.peak_from(0), kAudible) << "it is silent";
    }
}

TEST(ScoreGuide, EveryErrorExamplePrintsItsLineAndTheMusicPlaysOn) {
    const std::vector<Example>& examples = guide().examples;
    std::size_t errors = 0;
    for (const Example& example : examples) {
        if (example.kind != ExampleKind::Error) continue;
        ++errors;
        SCOPED_TRACE(where(example));
        const Example& base = examples[static_cast<std::size_t>(example.base)];
        // Two engines play the score before the error; one of them takes it.
        Player changed = playing(base);
        Player kept = playing(base);
        changed.play(kBlocksBeforeChange);
        kept.play(kBlocksBeforeChange);
        changed.set(example.score);
        const Playback run = changed.play(kBlocksToPlay);
        const Playback reference = kept.play(kBlocksToPlay);

        ASSERT_EQ(run.reports.size(), 1u) << "it should print one line" << reports_of(run);
        const Report& report = run.reports.front();
        EXPECT_EQ(report.line, example.printed);
        EXPECT_TRUE(run.finite);
        if (report.kind == static_cast<std::uint8_t>(engine::StatusKind::SilencedNode)) {
            // The score took effect; the silenced node is quiet, the rest plays.
            EXPECT_GT(run.peak_from(report.block + 1), kAudible) << "the music stops";
        } else {
            // The update failed: the graph that was playing plays on unchanged.
            EXPECT_TRUE(run.left == reference.left)
                << "the music after the report is not the music that was playing";
            EXPECT_GT(run.peak_from(report.block + 1), kAudible) << "the music stops";
        }
    }
    EXPECT_GE(errors, 4u) << "a syntax error, a missing sample, a missing reference and a value "
                             "that is not finite each need an example";
}

// The node kinds the factory builds: every name that a score can give a node
// (a grammar rule's name, a reserved word, "points") for which build_node does
// not answer as it answers for a name it has no node for.
std::set<std::string> factory_kinds() {
    const engine::SampleTable no_samples;
    const auto refusal = [&](std::string_view name) -> std::string {
        engine::BuildNodeResult result =
            engine::build_node(name, {}, no_samples, 120.0f, 44100, 42);
        const auto* error = std::get_if<engine::UpdateError>(&result);
        return error == nullptr ? std::string() : std::string(engine::status_of(*error).message());
    };
    const std::string marker = "\x01";
    const std::string unknown = refusal(marker);
    const std::size_t at = unknown.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the factory's refusal of a name it has no node for does not name it: \""
                      << unknown << "\"";
        return {};
    }
    std::set<std::string> candidates = {"points"};
    for (std::size_t r = 0; r < language::grammar_rule_count; ++r) {
        candidates.emplace(language::rule_name(static_cast<language::GrammarRule>(r)));
    }
    for (std::string_view word : language::node_name_words) candidates.emplace(word);

    std::set<std::string> kinds;
    for (const std::string& name : candidates) {
        std::string no_node = unknown;
        no_node.replace(at, marker.size(), name);
        if (refusal(name) != no_node) kinds.insert(name);
    }
    return kinds;
}

TEST(ScoreGuide, TheExamplesUseEveryNodeKindTheFactoryBuilds) {
    const std::set<std::string> kinds = factory_kinds();
    EXPECT_EQ(kinds.size(), 38u)
        << "the factory builds another number of kinds than the guide says";

    std::set<std::string> used;
    for (const Example& example : guide().examples) {
        if (example.kind == ExampleKind::Error) continue;
        auto built = language::build_ast(example.score);
        if (const auto* table = std::get_if<language::ChainTable>(&built)) {
            for (const auto& [chain, entry] : *table)
                used.insert(entry.node_names.begin(), entry.node_names.end());
        }
    }
    for (const std::string& kind : kinds) {
        EXPECT_TRUE(used.contains(kind)) << "no example that plays uses the node kind " << kind;
    }
}

}  // namespace
}  // namespace guide_test
