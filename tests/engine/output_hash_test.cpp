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

namespace engine_test {
namespace {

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

std::string hundred_saw_voices() {
    std::string score;
    for (int n = 0; n < 100; ++n) {
        score += "~v" + std::to_string(n) + ": saw " + std::to_string(110 + 3 * n) +
                 " >> lpf 800.0 1.0 >> mul 0.01\n";
    }
    return score + "o: mix ~v..\n";
}

std::string thousand_sines() {
    std::string score;
    for (int n = 0; n < 1000; ++n) {
        score += "~s" + std::to_string(n) + ": sin " + std::to_string(100 + n) + " >> mul 0.001\n";
    }
    return score + "o: mix ~s..\n";
}

// Every node family of the language, routed into the output.
const char* const kFamilies = R"(~lfo: sin 0.5 >> mul 300 >> add 600
~env: imp 2 >> envperc 0.01 0.3
~slow: tri 0.25 >> mul 0.5 >> add 0.5
~a1: saw 110 >> lpf ~lfo 2 >> mul ~env >> mul 0.2
~a2: squ 220 >> rhpf 800 1.5 >> mul 0.05 >> pan 0.3
~a3: tri 330 >> onepole 0.7 >> apfmsgain 10 0.5 >> mul 0.1
~a4: noise 7 >> lpf "300@0 900@0.5"(2) 2 >> delayms 10 >> mul 0.05
~a5: speed 1.0 >> seq 60 _ 62 64 >> sawsynth 0.01 0.2 >> mul 0.1
~a6: seq 48 _ 55 >> squsynth 0.01 0.1 >> mul 0.1
~a7: seq 67 _ 72 _ >> trisynth 0.01 0.1 >> mul 0.1
~a8: seq 70 55 48 48 >> bd 0.1 >> mul 0.3 >> delayms 300
~a9: speed 2.0 >> seq 80_80 80 >> hh 0.09 >> mul 0.08
~a10: seq _ 60 _ 60 >> sn 0.1 >> mul 0.1
~a11: speed 0.5 >> seq 60 _ 60 _ >> sp \dum1 >> plate 0.15
~a12: psampler "\dum1@0 \dn@0.5"(1) >> mul 0.5 >> delayn 64
~a13: [0 => 0 1/2 => 1 1 => 0] *2 ! >> eval `x := x + 1; sin(x * 0.05) * 0.05`
~a14: psynth `0 60, 0.5 64` 1 >> mul 0.1
~a15: sin 2 >> adsr 0.1 0.1 0.5 0.2 >> mul 0.1
~a18: seq 60 ~h _ ~r >> sawsynth 0.01 0.1 >> mul 0.1
~h: choose 60 62
~r: arrange ~h 1 ~q 1
~q: sig "1@0 2@0.5"(1)
~a16: balance ~a2 ~a3 >> mul 0.5
~a17: get ~a1 >> mul ~slow
o: mix ~a.. >> mul 0.8
)";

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
