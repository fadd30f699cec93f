// Scores that drive a node to NaN or infinity: that node alone falls silent,
// the rest of the mix plays on, the status says so once, and the corrected
// score brings the node back as a fresh one.
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace engine_test {
namespace {

using engine::StatusKind;
using synthesis::SampleBlock;

constexpr int kBar = 689;                              // blocks per bar (88200 frames), rounded up
constexpr int kSettle = 172;                           // about half a second
constexpr int kMeasure = 344;                          // about a second
const std::string kOther = "\nb: sin 440 >> mul 0.1";  // the chain that keeps sounding

// A 43-digit number: beyond the float range, so it reads as infinity.
const std::string kHuge = "1000000000000000000000000000000000000000000.0";

MusicEngine engine_with_samples() {
    MusicEngine engine = engine::create_music_engine();
    for (const std::string& name : demo_sample_names()) {
        engine.sample_table.insert_or_assign(name, engine::SampleEntry{test_sample(), 1, 44100});
    }
    return engine;
}

bool finite(const BlockOutput& out) {
    for (const SampleBlock& channel : out.output) {
        for (float s : channel) {
            if (!std::isfinite(s)) return false;
        }
    }
    return true;
}

// Root mean square of channel 0 of `blocks` blocks, less a reference signal
// (the other chain as a lone engine plays it) when one is given.
struct Level {
    double squares = 0.0;
    std::size_t count = 0;
    void add(const SampleBlock& block, const SampleBlock* minus = nullptr) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const double s = block[i] - (minus != nullptr ? (*minus)[i] : 0.0f);
            squares += s * s;
            ++count;
        }
    }
    double rms() const {
        return count == 0 ? 0.0 : std::sqrt(squares / static_cast<double>(count));
    }
};

// What a fresh engine gives a score, measured over the same window after its
// first block as the corrected engine is measured after its update.
double fresh_level(const std::string& score) {
    MusicEngine fresh = engine_with_samples();
    engine::set_score(fresh, score);
    Level level;
    for (int i = 0; i < kSettle + kMeasure; ++i) {
        const BlockOutput out = engine::render_block(fresh, {});
        if (i >= kSettle) level.add(out.output[0]);
    }
    return level.rms();
}

TEST(NonFiniteValues, OneNodeFallsSilentAndTheCorrectedScoreBringsItBack) {
    struct Case {
        std::string name;
        std::string bad;
        std::string corrected;
        std::string silenced;  // "keyword in chain name"
    };
    const std::vector<Case> cases = {
        {"low-pass with a q of 0", "o: saw 220 >> lpf 1000 0 >> mul 0.2",
         "o: saw 220 >> lpf 1000 1 >> mul 0.2", "lpf in chain o"},
        {"low-pass above Nyquist grows until it overflows", "o: saw 220 >> lpf 30000 1 >> mul 0.2",
         "o: saw 220 >> lpf 3000 1 >> mul 0.2", "lpf in chain o"},
        {"a gain beyond the float range",
         "o: saw 220 >> mul " + kHuge + " >> lpf 1000 1 >> mul 0.2",
         "o: saw 220 >> mul 1.0 >> lpf 1000 1 >> mul 0.2", "mul in chain o"},
        {"one-pole with a negative rate", "o: saw 220 >> onepole -1 >> mul 0.2",
         "o: saw 220 >> onepole 0.5 >> mul 0.2", "onepole in chain o"},
        {"all-pass with a gain of 2", "o: saw 220 >> apfmsgain 10 2 >> mul 0.2",
         "o: saw 220 >> apfmsgain 10 0.5 >> mul 0.2", "apfmsgain in chain o"},
        {"one infinite sample into a plate", "o: eval `1/(phase-1000)` >> plate 0.2",
         "o: eval `sin(phase*0.0627)*0.3` >> plate 0.2", "eval in chain o"},
        {"high-pass with a q of 0", "o: saw 220 >> rhpf 1000 0 >> mul 0.2",
         "o: saw 220 >> rhpf 1000 1 >> mul 0.2", "rhpf in chain o"},
        {"an infinite constant", "o: constsig " + kHuge + " >> mul 0.2",
         "o: constsig 0.5 >> mul 0.2", "constsig in chain o"},
        {"an expression without a real value", "o: eval `sqrt(-1)` >> mul 0.2",
         "o: eval `sin(phase*0.0627)*0.3` >> mul 0.2", "eval in chain o"},
        {"a note beyond the float range into a voice",
         "o: seq 3000 60 >> sawsynth 0.01 0.1 >> mul 0.2",
         "o: seq 60 60 60 60 >> sawsynth 0.01 0.1 >> mul 0.2", "seq in chain o"},
        {"a plate whose own loop overflows counts as one node",
         "o: saw 220 >> mul 300000000000000000000000000000000000000.0 >> plate 0.5",
         "o: saw 220 >> mul 0.5 >> plate 0.6", "plate in chain o"},
        {"a chain read by reference", "~a: saw 220 >> lpf 1000 0\no: saw 110 >> mul ~a",
         "~a: saw 220 >> lpf 1000 1\no: saw 110 >> mul ~a", "lpf in chain ~a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicEngine engine = engine_with_samples();
        MusicEngine other = engine_with_samples();  // the other chain alone
        engine::set_score(engine, c.bad + kOther);
        engine::set_score(other, kOther);

        int reports = 0;
        int silenced_at = -1;
        int applied_at = -1;
        double away_from_other = 0.0;  // while silent: the output less the other chain
        Level after;
        for (int i = 0; i < 3 * kBar; ++i) {
            const BlockOutput out = engine::render_block(engine, {});
            const BlockOutput alone = engine::render_block(other, {});
            ASSERT_TRUE(finite(out)) << "block " << i;
            // The other chain's own node plays exactly as it does alone.
            const auto b_last = engine.chain_node_map.at("b").back();
            ASSERT_EQ(engine.synth_context.slot(b_last)->outputs[0],
                      other.synth_context.slot(other.chain_node_map.at("b").back())->outputs[0])
                << "block " << i;

            if (out.status.kind() == static_cast<std::uint8_t>(StatusKind::SilencedNode)) {
                ++reports;
                silenced_at = i;
                EXPECT_EQ(out.status.message(),
                          "silenced " + c.silenced +
                              ": it made a sample that is not a finite number and stays silent "
                              "until the score changes it or what feeds it");
                engine::set_score(engine, c.corrected + kOther);  // applied at the next bar
            } else {
                EXPECT_EQ(out.status.kind(), 0) << "block " << i << ": " << out.status.message();
            }
            if (silenced_at >= 0 && applied_at < 0) {
                if (!engine.update_pending) {
                    applied_at = i;
                } else if (i >= silenced_at + kSettle) {
                    for (std::size_t f = 0; f < out.output[0].size(); ++f) {
                        away_from_other = std::max<double>(
                            away_from_other, std::fabs(out.output[0][f] - alone.output[0][f]));
                    }
                }
            }
            if (applied_at >= 0 && i >= applied_at + kSettle &&
                i < applied_at + kSettle + kMeasure) {
                after.add(out.output[0], &alone.output[0]);
            }
        }
        EXPECT_EQ(reports, 1);
        ASSERT_GE(silenced_at, 0);
        ASSERT_GE(applied_at, 0);
        ASSERT_LT(applied_at + kSettle + kMeasure, 3 * kBar);
        // While the node is silent, what is heard is the other chain (once the
        // tail of what came before the bad sample, such as a voice's envelope
        // or a plate's ring, has faded).
        EXPECT_LT(away_from_other, 0.01) << "silenced in block " << silenced_at;

        // The plate's modulator has moved on meanwhile, so its colour (and level)
        // differs a little from a fresh engine's.
        const double expected = fresh_level(c.corrected);
        ASSERT_GT(expected, 0.01);
        EXPECT_NEAR(after.rms() / expected, 1.0, 0.2)
            << "level " << after.rms() << ", a fresh engine " << expected;
    }
}

// An engine that applies each score in the next block (no bar to wait for), so
// that two engines started together stay aligned block for block.
MusicEngine prompt_engine() {
    MusicEngine engine = engine_with_samples();
    engine.quantise_updates = false;
    return engine;
}

bool silenced_status(const BlockOutput& out) {
    return out.status.kind() == static_cast<std::uint8_t>(StatusKind::SilencedNode);
}

// The first report of a silenced node: after how many blocks (the reporting
// one included; 0 when none came) and its message.
struct FirstReport {
    int blocks = 0;
    std::string message;
};

FirstReport render_until_silenced(MusicEngine& engine, int limit) {
    for (int i = 1; i <= limit; ++i) {
        const BlockOutput out = engine::render_block(engine, {});
        if (silenced_status(out)) return {i, std::string(out.status.message())};
    }
    return {};
}

// Musicians fix the cause, seldom the node that reported it: a node silenced
// for what feeds it (a cutoff or rate chain it reads, the node before it in its
// chain) sounds again once the update changes that, here not the node itself.
TEST(NonFiniteValues, FixingWhatFeedsASilencedNodeBringsItBack) {
    struct Case {
        std::string name;
        std::string bad;
        std::string fixed;     // the silenced node's own parameters as in `bad`
        std::string silenced;  // "keyword in chain name"
    };
    const std::string plate_loop =
        "o: saw 220 >> mul 300000000000000000000000000000000000000.0 "
        ">> plate 0.5";
    const std::vector<Case> cases = {
        {"low-pass whose cutoff chain sits above half the sample rate",
         "~cut: sin 0.5 >> mul 10 >> add 30000\no: saw 220 >> lpf ~cut 1 >> mul 0.2",
         "~cut: sin 0.5 >> mul 10 >> add 1000\no: saw 220 >> lpf ~cut 1 >> mul 0.2",
         "lpf in chain o"},
        {"high-pass whose cutoff chain sits above half the sample rate",
         "~cut: sin 0.5 >> mul 10 >> add 30000\no: saw 220 >> rhpf ~cut 1 >> mul 0.2",
         "~cut: sin 0.5 >> mul 10 >> add 1000\no: saw 220 >> rhpf ~cut 1 >> mul 0.2",
         "rhpf in chain o"},
        {"one-pole whose rate chain gives -1",
         "~rate: sin 0.5 >> mul 0 >> add -1\no: saw 220 >> onepole ~rate >> mul 0.2",
         "~rate: sin 0.5 >> mul 0 >> add 0.05\no: saw 220 >> onepole ~rate >> mul 0.2",
         "onepole in chain o"},
        {"a plate silenced for its own loop, the mul before it corrected", plate_loop,
         "o: saw 220 >> mul 0.5 >> plate 0.5", "plate in chain o"},
        {"the same plate, the mul before it removed", plate_loop, "o: saw 220 >> plate 0.5",
         "plate in chain o"},
        {"a cutoff fed through two references",
         "~base: constsig 30000\n~cut: sin 0.5 >> mul 10 >> add ~base\n"
         "o: saw 220 >> lpf ~cut 1 >> mul 0.2",
         "~base: constsig 1000\n~cut: sin 0.5 >> mul 10 >> add ~base\n"
         "o: saw 220 >> lpf ~cut 1 >> mul 0.2",
         "lpf in chain o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicEngine engine = prompt_engine();
        MusicEngine fresh = prompt_engine();  // plays the fixed score from the same first block
        engine::set_score(engine, c.bad);
        engine::set_score(fresh, c.fixed);

        const FirstReport report = render_until_silenced(engine, 2 * kBar);
        ASSERT_GT(report.blocks, 0) << "the bad score silences no node";
        EXPECT_TRUE(report.message.starts_with("silenced " + c.silenced + ": ")) << report.message;
        for (int i = 0; i < report.blocks; ++i) engine::render_block(fresh, {});
        // Silent for a while, and told once.
        for (int i = 0; i < kSettle; ++i) {
            const BlockOutput out = engine::render_block(engine, {});
            engine::render_block(fresh, {});
            ASSERT_EQ(out.status.kind(), 0) << "block " << i << ": " << out.status.message();
        }
        EXPECT_EQ(engine::render_block(engine, {}).output[0], SampleBlock{});
        engine::render_block(fresh, {});

        engine::set_score(engine, c.fixed);
        Level revived;
        Level expected;
        for (int i = 0; i < 2 * kSettle + kMeasure; ++i) {
            const BlockOutput out = engine::render_block(engine, {});
            ASSERT_EQ(out.status.kind(), 0) << "block " << i << ": " << out.status.message();
            const BlockOutput reference = engine::render_block(fresh, {});
            if (i >= 2 * kSettle) {
                revived.add(out.output[0]);
                expected.add(reference.output[0]);
            }
        }
        ASSERT_GT(expected.rms(), 0.01);
        EXPECT_NEAR(revived.rms() / expected.rms(), 1.0, 0.2)
            << "level " << revived.rms() << ", a fresh engine " << expected.rms();
    }
}

// A revived node whose cause is still there is silenced again and reported
// again: once per update that reaches it, and never by an update that reaches
// it not (another chain, a node after it).
TEST(NonFiniteValues, ACauseLeftInPlaceIsReportedOncePerUpdate) {
    const auto score = [](const std::string& offset, const std::string& after_gain,
                          const std::string& other_gain) {
        return "~cut: sin 0.5 >> mul 10 >> add " + offset + "\no: saw 220 >> lpf ~cut 1 >> mul " +
               after_gain + "\np: saw 110 >> rhpf ~cut 1 >> mul 0.2\nb: sin 440 >> mul " +
               other_gain;
    };
    MusicEngine engine = prompt_engine();
    engine::set_score(engine, score("30000", "0.2", "0.1"));
    ASSERT_GT(render_until_silenced(engine, 2 * kBar).blocks, 0);

    struct Step {
        std::string score;
        int reports;  // over the blocks that follow it
    };
    const std::vector<Step> steps = {
        {score("25000", "0.2", "0.1"), 1},  // the cutoff chain changed, still too high
        {score("26000", "0.2", "0.1"), 1},  // and again
        {score("26000", "0.2", "0.3"), 0},  // only another chain
        {score("26000", "0.3", "0.3"), 0},  // only a node after the low-pass
        {score("26000", "0.3", "0.3") + "\nq: sin 220 >> mul 0.1", 0},  // a chain added
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        engine::set_score(engine, steps[k].score);
        int reports = 0;
        for (int i = 0; i < 2 * kBar; ++i) {
            const BlockOutput out = engine::render_block(engine, {});
            ASSERT_TRUE(finite(out));
            if (silenced_status(out)) {
                ++reports;
                // Both filters read the cutoff chain: one status for the two.
                EXPECT_TRUE(out.status.message().find(" and 1 more node: ") !=
                            std::string_view::npos)
                    << out.status.message();
            } else {
                EXPECT_EQ(out.status.kind(), 0) << out.status.message();
            }
        }
        EXPECT_EQ(reports, steps[k].reports);
        for (const char* chain : {"o", "p"}) {
            EXPECT_TRUE(engine.synth_context.slot(engine.chain_node_map.at(chain)[1])->silenced)
                << chain;
        }
    }
}

// Finite chains whose sum leaves the float range at the output: those samples
// become 0, no node is silenced, nothing is reported, and the output plays as
// soon as the score lowers the gains.
TEST(NonFiniteValues, AnOverflowingMixZeroesOnlyThoseSamplesOfTheOutput) {
    const std::string loud = "100000000000000000000000000000000000000.0";  // 1e38
    std::string score;
    for (const char* chain : {"p", "q", "r", "s"}) {
        score += std::string(chain) + ": constsig 1 >> mul " + loud + "\n";
    }
    MusicEngine engine = engine_with_samples();
    engine::set_score(engine, score + kOther);
    for (int i = 0; i < 4; ++i) {
        const BlockOutput out = engine::render_block(engine, {});
        EXPECT_EQ(out.status.kind(), 0);
        EXPECT_EQ(out.output[0], SampleBlock{}) << "4e38 is past the float range";
    }
    for (const auto& [chain, nodes] : engine.chain_node_map) {
        for (std::uint32_t index : nodes) EXPECT_FALSE(engine.synth_context.slot(index)->silenced);
    }

    engine.quantise_updates = false;
    engine::set_score(engine, "p: constsig 1 >> mul 0.25\nq: constsig 1 >> mul 0.25" + kOther);
    engine::render_block(engine, {});
    const BlockOutput out = engine::render_block(engine, {});
    EXPECT_NEAR(out.output[0][0], 0.5f, 0.11f);  // both constants and the sine beside them
}

// Several nodes in one block: one status names the first and counts the rest;
// a status that an update failure takes is reported in the next block instead.
TEST(NonFiniteValues, SeveralNodesAndAFailedUpdateShareTheReport) {
    MusicEngine engine = engine_with_samples();
    engine.quantise_updates = false;
    engine::set_score(
        engine, "o: saw 220 >> lpf 1000 0\np: saw 220 >> rhpf 1000 0\nq: eval `sqrt(-1)`" + kOther);
    const engine::EngineStatus first = engine::render_block(engine, {}).status;
    EXPECT_EQ(first.kind(), static_cast<std::uint8_t>(StatusKind::SilencedNode));
    EXPECT_TRUE(first.message().find(" in chain ") != std::string_view::npos);
    EXPECT_TRUE(first.message().find(
                    " and 2 more nodes: each made a sample that is not a finite "
                    "number and stays silent until the score changes it or what feeds it") !=
                std::string_view::npos)
        << first.message();
    EXPECT_EQ(engine::render_block(engine, {}).status.kind(), 0);

    // An update that fails in the block that silences a node: the failure is
    // that block's status, the silencing the next block's.
    engine::set_score(engine, "o: eval `1/(phase-1000)`" + kOther);  // infinite in block 7
    for (int i = 0; i < 7; ++i) EXPECT_EQ(engine::render_block(engine, {}).status.kind(), 0);
    engine::set_score(engine, "o: eval `1/(phase-1000)`\n~c: sp \\nothere" + kOther);
    EXPECT_EQ(engine::render_block(engine, {}).status.kind(),
              static_cast<std::uint8_t>(StatusKind::MissingSample));
    const engine::EngineStatus late = engine::render_block(engine, {}).status;
    EXPECT_EQ(late.kind(), static_cast<std::uint8_t>(StatusKind::SilencedNode));
    EXPECT_EQ(late.message(),
              "silenced eval in chain o: it made a sample that is not a finite number and stays "
              "silent until the score changes it or what feeds it");
    EXPECT_EQ(engine::render_block(engine, {}).status.kind(), 0);
}

}  // namespace
}  // namespace engine_test
