/*
 * Checks two note-playing nodes and the text parsing that feeds them. pattern_synth repeats a list
 * of (position, note) events every 88200 frames, while msgsynth plays each timed event once at a
 * frame taken from its time; both receive their events as text through receive_message.
 * expected_note models one note apart from the nodes, and expect_note_at compares a recorded
 * stretch against it frame by frame, so most tests come down to where notes start and that silence
 * is exact elsewhere. The last tests pin down parse_timed_note, parse_pattern_events,
 * strip_whitespace and parse_f32 case by case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "harness.hpp"
#include "synthesis/node/synth/event_text.hpp"
#include "synthesis/node/synth/msgsynth.hpp"
#include "synthesis/node/synth/pattern_synth.hpp"

namespace synthesis {
namespace {

using testing::Harness;
using testing::nonzero_frames;

// One note as the voices play it, from the envelope and sawtooth definitions:
// a rise over A = attack * rate samples, a fall over D, gone once d passes T.
// The phase steps in f32 as the voices' does, so the sawtooth's jumps fall on
// the same frames.
std::vector<double> expected_note(double frequency, double attack, double decay,
                                  std::size_t frames) {
    const double rate = 44100.0;
    // Each count truncates a product computed in f32: attack 0.001 gives 44.1, so A = 44, and
    // decay 0.1 gives D = 4410.
    const auto A = static_cast<std::uint64_t>(static_cast<float>(attack) * 44100.0f);
    const auto D = static_cast<std::uint64_t>(static_cast<float>(decay) * 44100.0f);
    // T comes from the summed duration, not from A + D, so it can differ from their sum by one;
    // for 0.001 and 0.1 it is 4454.
    const auto T = static_cast<std::uint64_t>(static_cast<float>(attack + decay) * 44100.0f);
    std::vector<double> out(frames, 0.0);
    const float step = static_cast<float>(frequency) / 44100.0f;
    float phase = 0.0f;
    // The note covers frames 0 through T, which is T + 1 frames; any later frames stay 0.
    for (std::uint64_t d = 0; d < frames && d <= T; ++d) {
        double e = 0.0;
        // The envelope divides by the exact duration in samples, not by the truncated A or D, so
        // it tops out at 44 / 44.1. With attack 0, A is 0, so only d = 0 takes this branch and
        // gives 0; the fall starts on the next frame.
        if (d <= A)
            e = A == 0 ? 0.0 : d / (attack * rate);
        else
            e = D == 0 ? 0.0 : (T - d) / (decay * rate);
        // A sawtooth from -1 to 1, scaled by the envelope and by 0.1; the first frame is always 0
        // because e is 0 there.
        out[d] = (2.0 * phase - 1.0) * e * 0.1;
        phase += step;
        if (phase > 1.0f) phase -= 1.0f;
    }
    return out;
}

void expect_note_at(const std::vector<float>& signal, std::size_t start,
                    const std::vector<double>& note, const char* what) {
    for (std::size_t d = 0; d < note.size(); ++d) {
        // Each frame must lie within 2e-4 of the model, and ASSERT stops at the first frame that
        // does not.
        ASSERT_NEAR(signal[start + d], note[d], 2e-4) << what << " at d = " << d;
    }
}

TEST(PatternSynth, NotesStartEveryBarWithTheirEnvelope) {
    pattern_synth node = pattern_synth::create({{0.0f, 69.0f}});
    Harness h(1);
    // Two bars plus 5000 frames reach past the third note, which ends at 176400 + 4454.
    const auto signal = h.record(node, 88200 * 2 + 5000);
    // A = 44, D = 4410, T = 4454: the voice is gone from d = 4455 on.
    const auto note = expected_note(440.0, 0.001, 0.1, 4460);
    expect_note_at(signal, 0, note, "first bar");
    expect_note_at(signal, 88200, note, "second bar");
    expect_note_at(signal, 176400, note, "third bar");
    // Frame 4453 still sounds at (4454 - 4453) / 4410 of full level, so the note is not cut short.
    EXPECT_NE(signal[4453], 0.0f);
    for (std::size_t i = 4455; i < 88200; ++i) ASSERT_EQ(signal[i], 0.0f) << i;
}

// Two identical events at one position must give exactly twice one voice. Position 0.5 starts at
// frame 44100, which is 0 like every first frame, so 44101 is the first frame that sounds.
TEST(PatternSynth, NotesAtOneTimeAddUp) {
    pattern_synth one = pattern_synth::create({{0.5f, 60.0f}});
    pattern_synth two = pattern_synth::create({{0.5f, 60.0f}, {0.5f, 60.0f}});
    Harness h1(1), h2(1);
    const auto single = h1.record(one, 50000);
    const auto doubled = h2.record(two, 50000);
    EXPECT_EQ(single[44099], 0.0f);
    EXPECT_NE(single[44101], 0.0f);
    for (std::size_t i = 0; i < single.size(); ++i)
        ASSERT_FLOAT_EQ(doubled[i], 2.0f * single[i]) << i;
}

// When the harness supplies an input block, render leaves the output block as it was and keeps the
// clock at 0.
TEST(PatternSynth, AnInputHoldsOutputAndClock) {
    pattern_synth node = pattern_synth::create({{0.0f, 69.0f}});
    Harness h(1);
    h.source(2)[0] = testing::constant_block(1.0f);
    h.outputs[0] = testing::constant_block(0.25f);
    h.render(node);
    EXPECT_EQ(h.outputs[0], testing::constant_block(0.25f));
    EXPECT_EQ(node.clock, 0u);
}

// Text at position 1 is ignored, and text at position 0 replaces the whole list with the backticks
// stripped, while the voice from the old pattern keeps sounding. The first render moved the clock
// 128 frames, so the new event at 0.25 (frame 22050) lands at index 22050 - 128 of the recording.
TEST(PatternSynth, NewTextReplacesThePatternAndLetsNotesRingOut) {
    pattern_synth node = pattern_synth::create({{0.0f, 69.0f}});
    Harness h(1);
    h.render(node);
    node.receive_message(NodeMessage{NodeMessage::ParamText{1, "0.5 60"}});
    EXPECT_EQ(node.events.size(), 1u);
    node.receive_message(NodeMessage{NodeMessage::ParamText{0, "`0.25 60, 0.5 67`"}});
    EXPECT_EQ(node.events, (std::vector<std::pair<float, float>>{{0.25f, 60.0f}, {0.5f, 67.0f}}));
    EXPECT_EQ(node.voices.voices.size(), 1u);  // the note of the old pattern still sounds
    const auto signal = h.record(node, 44100 + 10);
    EXPECT_NE(signal[100], 0.0f);
    EXPECT_EQ(signal[22050 - 128], 0.0f);
    EXPECT_NE(signal[22050 - 128 + 1], 0.0f);
}

// Only text at position 3 adds a msgsynth event, and 0.5 becomes frame 22050; the note plays once,
// and the 88200 frames after it stay silent.
TEST(MsgSynth, AnEventFiresOnceAtItsTime) {
    msgsynth node = msgsynth::create();
    node.receive_message(NodeMessage{NodeMessage::ParamText{3, "0.5 => 69"}});
    node.receive_message(NodeMessage{NodeMessage::ParamText{0, "0.25 => 69"}});  // not its position
    ASSERT_EQ(node.events, (std::vector<std::pair<std::uint64_t, float>>{{22050, 69.0f}}));
    Harness h(1);
    const auto signal = h.record(node, 22050 + 88200 + 5000);
    for (std::size_t i = 0; i <= 22050; ++i) ASSERT_EQ(signal[i], 0.0f) << i;
    expect_note_at(signal, 22050, expected_note(440.0, 0.001, 0.1, 4460), "the one note");
    for (std::size_t i = 22050 + 4455; i < signal.size(); ++i) ASSERT_EQ(signal[i], 0.0f) << i;
}

// A number at position 1 sets the attack, at 2 the decay, and at 0 nothing; each case starts from
// the defaults 0.001 and 0.1 and plays one note at frame 0.
TEST(MsgSynth, EnvelopeParameters) {
    struct Case {
        const char* what;
        std::uint8_t position;
        float value;
        double attack, decay;
    };
    const Case cases[] = {
        {"attack 0.01 rises over 441 samples", 1, 0.01f, 0.01, 0.1},
        {"decay 0.05", 2, 0.05f, 0.001, 0.05},
        {"position 0 changes nothing", 0, 0.01f, 0.001, 0.1},
        {"attack 0 starts at 0 and then falls from 1", 1, 0.0f, 0.0, 0.1},
    };
    for (const Case& c : cases) {
        msgsynth node = msgsynth::create();
        node.receive_message(NodeMessage{NodeMessage::ParamNumber{c.position, c.value}});
        node.receive_message(NodeMessage{NodeMessage::ParamText{3, "0 => 69"}});
        Harness h(1);
        const auto signal = h.record(node, 10000);
        expect_note_at(signal, 0, expected_note(440.0, c.attack, c.decay, 9000), c.what);
    }
}

// parse_timed_note removes all white space, even inside numbers, splits on =>, and needs the first
// two pieces to be numbers.
TEST(EventText, TimedNotes) {
    struct Case {
        const char* text;
        std::optional<std::pair<float, float>> expected;
    };
    const Case cases[] = {
        {"1.5 => 60", std::pair{1.5f, 60.0f}},
        {" 1 .5\t=>\n6 0 ", std::pair{1.5f, 60.0f}},
        {"1\u00a0=>\u300060", std::pair{1.0f, 60.0f}},  // Unicode white space goes too
        {"1 => 60 => 99", std::pair{1.0f, 60.0f}},      // pieces after the second are ignored
        {"-1 => 60", std::pair{-1.0f, 60.0f}},
        {"1.5 60", std::nullopt},
        {"=> 60", std::nullopt},
        {"1 =>", std::nullopt},
        {"one => 60", std::nullopt},
        {"1 => 60x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_timed_note(c.text), c.expected) << c.text;

    // A time before 0 (or NaN) fires at the very start.
    msgsynth node = msgsynth::create();
    // add_event_text turns the time into a frame, with -1 and NaN both becoming frame 0, and drops
    // text that does not parse.
    node.add_event_text("-1 => 60");
    node.add_event_text("nan => 60");
    node.add_event_text("garbage");
    EXPECT_EQ(node.events, (std::vector<std::pair<std::uint64_t, float>>{{0, 60.0f}, {0, 60.0f}}));
}

// parse_pattern_events drops backticks and splits on commas. Each piece needs two numbers
// separated by white space, and only the first two are used; other pieces are skipped without
// ending the parse.
TEST(EventText, PatternPieces) {
    using Events = std::vector<std::pair<float, float>>;
    struct Case {
        const char* text;
        Events expected;
    };
    const Case cases[] = {
        {"0 60, 0.5 67", {{0.0f, 60.0f}, {0.5f, 67.0f}}},
        {"`0 60`", {{0.0f, 60.0f}}},
        {"60 0,  64    0.25", {{60.0f, 0.0f}, {64.0f, 0.25f}}},
        {"0 60,", {{0.0f, 60.0f}}},        // an empty last piece is skipped
        {"0 60 99, 1", {{0.0f, 60.0f}}},   // a third part is ignored, one part is too few
        {"0 x, 0.5 67", {{0.5f, 67.0f}}},  // a piece that is not two numbers is skipped
        {"0\t60,\n0.5\n67", {{0.0f, 60.0f}, {0.5f, 67.0f}}},  // tabs and line breaks separate too
        {"", {}},
        {",,,", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_pattern_events(c.text), c.expected) << c.text;
}

// strip_whitespace removes ASCII white space and multi-byte UTF-8 white space such as the
// no-break, em and ideographic spaces and NEL. It leaves invalid or truncated byte sequences and
// an overlong encoding in place.
TEST(EventText, StripWhitespaceAndNumbers) {
    EXPECT_EQ(strip_whitespace(" a\tb\nc\u00a0d\u2003e\u3000f\u0085g "), "abcdefg");
    EXPECT_EQ(strip_whitespace("\xff x\xe2\x82"),
              "\xff"
              "x\xe2\x82");  // stray bytes stay
    EXPECT_EQ(strip_whitespace("\u00e9\u4e2d"), "\u00e9\u4e2d");
    EXPECT_EQ(strip_whitespace("a\xc0\xa0" "b"), "a\xc0\xa0" "b");  // an overlong space is kept

    struct Case {
        const char* text;
        std::optional<float> expected;
    };
    const Case cases[] = {
        {"60", 60.0f},          {"-0.5", -0.5f},       {".25", 0.25f},
        {"+2", 2.0f},           {"1e3", 1000.0f},      {"1e60", INFINITY},
        {"-1e60", -INFINITY},   {"1e-60", 0.0f},       {"", std::nullopt},
        {"+", std::nullopt},    {"+-1", std::nullopt}, {"1.2.3", std::nullopt},
        {"0x10", std::nullopt}, {" 1", std::nullopt},
    };
    // parse_f32 accepts only a whole decimal string: overflow gives a signed infinity and
    // underflow gives 0, while hex, a leading space, a lone sign or a second point give nullopt.
    for (const Case& c : cases) EXPECT_EQ(parse_f32(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace synthesis
