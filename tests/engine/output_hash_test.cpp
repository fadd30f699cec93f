// Every output sample of a few long renders, folded into one hash each and
// compared with the hash the engine gave when it was recorded. Work on the
// engine's speed must leave these unchanged: a faster node or graph walk that
// moves one bit of one sample fails here.
//
// To re-record after a deliberate change of the sound, run the test and copy
// the hashes it prints for the failing cases.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "workload_scores.hpp"

namespace engine_test {
namespace {

using engine_scores::hundred_saw_voices;
using engine_scores::thousand_sines;

constexpr int kBlocksPerSecond = 44100 / 128;

// FNV-1a over the bit patterns of both output channels, block by block.
class OutputHash {
public:
    void add(const BlockOutput& out) {
        for (const synthesis::SampleBlock& channel : out.output) {
            for (float sample : channel) {
                std::uint32_t bits = std::bit_cast<std::uint32_t>(sample);
                for (int byte = 0; byte < 4; ++byte) {
                    value_ = (value_ ^ (bits & 0xffu)) * 0x100000001b3ull;
                    bits >>= 8;
                }
            }
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

// A render: the score applied first, then further scores, each handed to the
// engine at a given second and applied at the next bar as a musician's edit is.
struct ScoreStep {
    double at_second;
    std::string score;
};

struct HashCase {
    const char* name;
    std::vector<ScoreStep> steps;
    double seconds;
    std::uint64_t expected;
};

// Every node family of the language, routed into the output.
const char* const kFamilies = engine_scores::kEveryFamily;

// The same with edits: changed parameters (filter cutoffs of a pattern, a
// delay time, a voice's decay), a chain removed and later added back.
std::string families_edited() {
    std::string score = kFamilies;
    const auto replace = [&score](const std::string& from, const std::string& to) {
        score.replace(score.find(from), from.size(), to);
    };
    replace("\"300@0 900@0.5\"(2)", "\"500@0 1200@0.25 200@0.75\"(2)");
    replace("delayms 300", "delayms 450");
    replace("sawsynth 0.01 0.2", "sawsynth 0.01 0.4");
    replace("~a9: speed 2.0 >> seq 80_80 80 >> hh 0.09 >> mul 0.08\n", "");
    return score;
}

// The demo score (its bd and plate), the sines and the families hold sine
// oscillators: their hashes were last recorded when the sine oscillator got its
// own vectorised sine in place of the library's sinf (the one change of sound
// so far; every other speed change left them as they were).
std::vector<HashCase> cases() {
    return {
        {"DemoScore", {{0.0, demo_score()}}, 71.0, 0x1464636527ab124ull},
        {"HundredSawVoices", {{0.0, hundred_saw_voices()}}, 10.0, 0x38b1059ab2def43dull},
        {"ThousandSines", {{0.0, thousand_sines()}}, 3.0, 0x87200b52fe40f46dull},
        {"EveryFamilyWithEdits",
         {{0.0, kFamilies}, {3.0, families_edited()}, {7.0, kFamilies}},
         12.0,
         0x2f53eebe46dab59ull},
    };
}

void PrintTo(const HashCase& c, std::ostream* out) { *out << c.name; }

class OutputHashTest : public EngineTest, public ::testing::WithParamInterface<HashCase> {};

TEST_P(OutputHashTest, EveryOutputSampleIsAsRecorded) {
    const HashCase& c = GetParam();
    OutputHash hash;
    std::size_t next_step = 0;
    const int blocks = static_cast<int>(c.seconds * kBlocksPerSecond);
    for (int b = 0; b < blocks; ++b) {
        while (next_step < c.steps.size() && c.steps[next_step].at_second * kBlocksPerSecond <= b) {
            engine::set_score(engine, c.steps[next_step].score);
            ++next_step;
        }
        const BlockOutput out = block();
        ASSERT_EQ(out.status.kind(), 0) << "block " << b << ": " << out.status.message();
        hash.add(out);
    }
    EXPECT_EQ(hash.value(), c.expected)
        << c.name << " now hashes to 0x" << std::hex << hash.value() << "ull";
}

INSTANTIATE_TEST_SUITE_P(Scores, OutputHashTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
