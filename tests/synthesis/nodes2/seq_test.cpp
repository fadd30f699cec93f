/*
 * Checks the seq node, which writes a one-frame pulse at each event position of a repeating bar.
 * Each pulse is valued 2^((note - 60) / 12) for its event's note. Note 0 is a rest, and a
 * reference event takes its note from an input chain found through the reference map and
 * input_list. At speed 1 the bar is 88200 frames, and a speed input divides that length; messages
 * replace the events, references and tempo.
 */
#include "synthesis/node/sequencer/seq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.hpp"

namespace synthesis {
namespace {

using language::NodeParam;
using language::SeqEvent;
using testing::Harness;
using testing::nonzero_frames;
using testing::speed_block;

// A plain note: 60 gives ratio 1, 72 gives 2 and 48 gives 0.5.
SeqEvent note(float position, float value) {
    return {position, NodeParam{NodeParam::Number{value}}};
}
// An event whose note is read from the input chain named by the string.
SeqEvent ref(float position, const char* name) {
    return {position, NodeParam{NodeParam::Reference{name}}};
}

TEST(Seq, PulsesAtTheEventFramesOfEveryBarWithTheirPitchRatios) {
    seq node = seq::create({note(0.0f, 70), note(0.25f, 55), note(0.5f, 48), note(0.75f, 48)});
    Harness h(2);
    // Only channel 0 is written, so channel 1 keeps its preset 7.
    h.outputs[1] = testing::constant_block(7.0f);  // channel 1 is not the node's

    const auto pulses = nonzero_frames(h.record(node, 2 * 88200));
    // Quarter-bar events land on multiples of 22050 and repeat after 88200. Note 70 is 10
    // semitones above 60.
    const std::map<std::size_t, float> expected = {{0, std::exp2f(10.0f / 12.0f)},
                                                   {22050, std::exp2f(-5.0f / 12.0f)},
                                                   {44100, 0.5f},
                                                   {66150, 0.5f},
                                                   {88200, std::exp2f(10.0f / 12.0f)},
                                                   {88200 + 22050, std::exp2f(-5.0f / 12.0f)},
                                                   {88200 + 44100, 0.5f},
                                                   {88200 + 66150, 0.5f}};
    EXPECT_EQ(pulses, expected);
    EXPECT_EQ(h.outputs[1][0], 7.0f);
}

TEST(Seq, SpeedInputSetsThePeriodAndStaysInForce) {
    // 44100 * 2 / 0.333 (as f64 of the f32) = 264864.86: P = 264864, and an
    // event at 0.5 lands on the truncated 132432.
    seq node = seq::create({note(0.5f, 60)});
    // The node's single input-list entry, source 5, supplies its speed.
    node.input_list = {5};
    Harness h(1);
    auto& speed = h.source(5);
    const auto signal = h.record_with(node, 264864 + 132432 + 1, [&](std::size_t block) {
        // The speed node only speaks in the first block; later blocks carry
        // something that is not its form and leave the speed alone.
        speed[0] = block == 0 ? speed_block(0.333f) : testing::constant_block(0.25f);
    });
    // The pulse one period later shows that the first block's speed still holds after that block.
    const std::map<std::size_t, float> expected = {{132432, 1.0f}, {264864 + 132432, 1.0f}};
    EXPECT_EQ(nonzero_frames(signal), expected);
    EXPECT_FLOAT_EQ(node.speed, 0.333f);
}

TEST(Seq, NoteZeroIsASilentStepAndAnEmptySequenceStillCounts) {
    seq silent_step = seq::create({note(0.0f, 0), note(0.5f, 72)});
    Harness h(1);
    // The note-0 step at frame 0 gives no pulse, and 72 at half a bar gives 2.
    const std::map<std::size_t, float> expected = {{44100, 2.0f}};
    EXPECT_EQ(nonzero_frames(h.record(silent_step, 88200)), expected);

    seq empty = seq::create({});
    Harness e(1);
    e.outputs[0] = testing::constant_block(3.0f);
    e.render(empty);
    e.render(empty);
    EXPECT_EQ(e.outputs[0], SampleBlock{});
    // With no events the output is still zeroed and the clock still counts 128 frames per render.
    EXPECT_EQ(empty.clock, 256u);
}

TEST(Seq, ReferenceNotesAreReadFromTheirInputs) {
    // Input list: the speed node first, then the referenced chains in the
    // order of the reference map.
    seq node = seq::with_reference_map(seq::create({ref(0.0f, "~a"), ref(0.5f, "~b")}),
                                       {{"~a", 0}, {"~b", 1}});
    // Entry 0 is the speed source. Map position 0 (~a) reads entry 1 and position 1 (~b) reads
    // entry 2.
    node.input_list = {1, 2, 3};
    Harness h(1);
    h.source(1)[0] = speed_block(1.0f);
    h.source(2)[0] = testing::constant_block(72.0f);  // ~a
    h.source(3)[0] = testing::constant_block(48.0f);  // ~b
    const std::map<std::size_t, float> expected = {{0, 2.0f}, {44100, 0.5f}};
    EXPECT_EQ(nonzero_frames(h.record(node, 88200)), expected);

    // Without a speed input the references start at position 0.
    seq plain = seq::with_reference_map(seq::create({ref(0.0f, "~a")}), {{"~a", 0}});
    // With only one entry, map position 0 reads entry 0. Note 84 is two octaves up, ratio 4.
    plain.input_list = {2};
    Harness p(1);
    p.source(2)[0] = testing::constant_block(84.0f);
    p.render(plain);
    EXPECT_EQ(p.outputs[0][0], 4.0f);
}

TEST(Seq, ReferencesThatCannotBeResolvedAreSilentSteps) {
    struct Case {
        const char* what;
        ReferenceMap map;
        InputList list;
        bool connect;
    };
    const Case cases[] = {
        {"no inputs at all", {{"~a", 0}}, {}, false},
        {"name missing from the map", {{"~other", 0}}, {2}, true},
        {"position past the input list", {{"~a", 3}}, {2}, true},
        {"input list entry without an edge", {{"~a", 0}}, {9}, true},
        {"inputs but an empty input list", {{"~a", 0}}, {}, true},
    };
    // In every case the reference stays unresolved, so frame 0 is silent and only note 60 pulses
    // at 44100, with ratio 1.
    for (const Case& c : cases) {
        seq node = seq::with_reference_map(seq::create({ref(0.0f, "~a"), note(0.5f, 60)}), c.map);
        node.input_list = c.list;
        Harness h(1);
        // Source 2 carries note 72, which would give 2.0 at frame 0 if the reference resolved.
        if (c.connect) h.source(2)[0] = testing::constant_block(72.0f);
        const std::map<std::size_t, float> expected = {{44100, 1.0f}};
        EXPECT_EQ(nonzero_frames(h.record(node, 88200)), expected) << c.what;
    }
}

TEST(Seq, BarsShorterThanOneSampleAreSilent) {
    // At these speeds 88200 / speed is below one frame, so the preset ones are zeroed while the
    // clock still counts 128.
    for (const float speed : {1e30f, std::numeric_limits<float>::max()}) {
        seq node = seq::create({note(0.0f, 60)});
        node.input_list = {1};
        Harness h(1);
        h.source(1)[0] = speed_block(speed);
        h.outputs[0] = testing::constant_block(1.0f);
        h.render(node);
        EXPECT_EQ(h.outputs[0], SampleBlock{}) << speed;
        EXPECT_EQ(node.clock, 128u);
    }
}

TEST(Seq, MessagesReplaceEventsReferencesAndTempo) {
    seq node = seq::create({note(0.5f, 60)});
    // A sequence at index 1 and a number at index 0 do not fit parameter 0 and are ignored, so the
    // 0.5 event stays.
    node.receive_message(NodeMessage{NodeMessage::ParamSequence{1, {note(0.25f, 60)}}});
    node.receive_message(NodeMessage{NodeMessage::ParamNumber{0, 5.0f}});
    ASSERT_EQ(node.events.size(), 1u);
    EXPECT_EQ(node.events[0].position, 0.5f);

    node.receive_message(NodeMessage{NodeMessage::ParamSequence{0, {note(0.25f, 72)}}});
    // Placed after the new sequence, the tempo change still sets where that sequence's events fall
    // in the next rendering.
    node.receive_message(NodeMessage{NodeMessage::TempoChange{60.0f}});
    node.receive_message(NodeMessage{NodeMessage::ReferenceOrder{{{"~x", 2}}}});
    EXPECT_EQ(node.references, (ReferenceMap{{"~x", 2}}));
    Harness h(1);
    // At 60 bpm the bar is 176400 samples: a quarter is 44100.
    const std::map<std::size_t, float> expected = {{44100, 2.0f}};
    EXPECT_EQ(nonzero_frames(h.record(node, 176400)), expected);
}

}  // namespace
}  // namespace synthesis
