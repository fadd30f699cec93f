// The compound voices: their networks' signals, the trigger's control of level
// and pitch, parameter routing to the tagged envelopes, input counts and the
// input-list messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "synthesis/node/compound/bd.hpp"
#include "synthesis/node/compound/hh.hpp"
#include "synthesis/node/compound/sawsynth.hpp"
#include "synthesis/node/compound/sn.hpp"
#include "synthesis/node/compound/squsynth.hpp"
#include "synthesis/node/compound/trisynth.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "voice_rig.hpp"

namespace {

using namespace nodes3_test;
using synthesis::CompoundNode;
using synthesis::envperc;
using synthesis::SynthNode;

// Inner node indices, in the order each create function adds its nodes (the
// destination is 0, the input node 1).
namespace bd_node {
// The bd network multiplies the oscillator's signal by the amplitude envelope's, and pitch_base
// carries the swept oscillator frequency in Hz (60 at rest).
constexpr std::uint32_t amplitude = 2, pitch_base = 5, oscillator = 6;
}
namespace hh_node {
// The hh output is the high-pass filter's signal times this envelope's.
constexpr std::uint32_t high_pass = 3, envelope = 5;
}
namespace sn_node {
// The sn output mixes the oscillator with 0.3 of the noise, then scales the sum by the amplitude
// envelope.
constexpr std::uint32_t amplitude = 2, oscillator = 6, noise = 10;
}
namespace pitched_node {
// Shared by sawsynth, squsynth and trisynth, whose networks are laid out alike.
constexpr std::uint32_t oscillator = 2, envelope = 4;
}

// Lets one test body run every voice: tag names the inner envelope that parameter messages reach,
// which is "env_amp" for sawsynth and "d" for the others.
struct Voice {
    std::string name;
    std::string tag;
    std::function<std::unique_ptr<SynthNode>()> make;
    // Recovers the CompoundNode inside a node that make() built, giving the test the inner
    // context, tags and input list.
    std::function<CompoundNode&(SynthNode&)> compound;
};

// The factory captures the create arguments by value, so each make() builds a fresh node with the
// same settings; compound() static_casts, so it must only get a node from the same Voice's make().
template <class Class, class... Args>
Voice voice(std::string name, std::string tag, Args... args) {
    return Voice{
        std::move(name), std::move(tag),
        [=] { return std::make_unique<Class>(Class::create(args...)); },
        [](SynthNode& node) -> CompoundNode& { return static_cast<Class&>(node).compound; }};
}

// Resolves the tag to an inner slot through the tags table and casts that slot's node to envperc,
// so the tag must name an envperc.
envperc& tagged_envelope(CompoundNode& compound, const std::string& tag) {
    return static_cast<envperc&>(*compound.inner.slot(compound.inner.tags.at(tag))->node);
}

// One of each voice with short envelopes; for the pitched voices the two numbers are attack and
// decay, for the drums the one number is the decay.
std::vector<Voice> all_voices() {
    return {voice<synthesis::bd>("bd", "d", 0.1f),
            voice<synthesis::hh>("hh", "d", 0.05f),
            voice<synthesis::sn>("sn", "d", 0.2f),
            voice<synthesis::sawsynth>("sawsynth", "env_amp", 0.01f, 0.1f),
            voice<synthesis::squsynth>("squsynth", "d", 0.01f, 0.1f),
            voice<synthesis::trisynth>("trisynth", "d", 0.02f, 0.1f)};
}

// Truncates toward zero: 0.003 s gives 132.3, so 132 frames.
std::uint64_t samples_of(float seconds) { return std::uint64_t(seconds * float(kRate)); }

// The trigger's value scales both the envelope peak and the pitch sweep: 1.0 sweeps 60 Hz to 110
// Hz and 0.5 to 85 Hz, which fits 60 + 50 × level.
TEST(BdVoice, TriggerLevelSetsLoudnessAndPitchSweep) {
    struct Case {
        float level;
        float peak_frequency;
    };
    for (const Case& c : {Case{1.0f, 110.0f}, Case{0.5f, 85.0f}}) {
        SCOPED_TRACE(c.level);
        synthesis::bd kick = synthesis::bd::create(0.3f);
        Rig rig(kick);
        rig.record(kick.compound.inner, bd_node::amplitude);
        rig.record(kick.compound.inner, bd_node::pitch_base);
        rig.record(kick.compound.inner, bd_node::oscillator);
        const std::uint64_t t = 22117;  // mid-block, after the first envelope has died
        rig.run(300, triggers({{t, c.level}}));

        // 132 attack frames and 0.3 s × 44100 = 13230 decay frames, so the first envelope ends at
        // frame 13362, well before t.
        const std::uint64_t attack = samples_of(0.003f), decay = kRate * 3 / 10;
        const std::vector<float>& amplitude = rig.recorded(bd_node::amplitude);
        const std::vector<float>& frequency = rig.recorded(bd_node::pitch_base);
        // A new voice plays one envelope of level 1 on its own, then is silent
        // until the trigger.
        EXPECT_GT(peak(rig.out.left, 0, attack + decay), 0.5f);
        // Starting one frame past the first envelope's end, both channels must stay exactly zero
        // up to the trigger.
        EXPECT_EQ(peak(rig.out.left, attack + decay + 1, t), 0.0f);
        EXPECT_EQ(peak(rig.out.right, attack + decay + 1, t), 0.0f);

        // The envelope is still 0 on the trigger frame, reaches the trigger's level after the 132
        // attack frames, is positive on the last decay frame and 0 right after.
        EXPECT_EQ(amplitude[t], 0.0f);
        EXPECT_FLOAT_EQ(amplitude[t + attack], c.level);
        EXPECT_GT(amplitude[t + attack + decay - 1], 0.0f);
        EXPECT_EQ(amplitude[t + attack + decay], 0.0f);
        // The pitch rests at 60 Hz, peaks 0.01 s (441 frames) after the trigger and is back at 60
        // Hz 0.1 s later.
        EXPECT_FLOAT_EQ(frequency[t - 1], 60.0f);
        EXPECT_FLOAT_EQ(frequency[t + samples_of(0.01f)], c.peak_frequency);
        EXPECT_FLOAT_EQ(frequency[t + samples_of(0.01f) + samples_of(0.1f)], 60.0f);
        EXPECT_GT(peak(rig.out.left, t, t + 2000), 0.4f * c.level);
        EXPECT_EQ(rig.out.left, rig.out.right);
    }
}

// Each network's output against the signal its inner nodes make.
TEST(CompoundVoices, OutputIsTheNetworksSignalOnBothChannels) {
    struct Case {
        Voice voice;
        std::vector<std::uint32_t> recorded;
        std::function<float(const Rig&, std::size_t)> expected;
    };
    const auto product = [](std::uint32_t a, std::uint32_t b) {
        return [a, b](const Rig& rig, std::size_t i) {
            return rig.recorded(a)[i] * rig.recorded(b)[i];
        };
    };
    const std::vector<Case> cases = {
        {voice<synthesis::bd>("bd", "d", 0.2f),
         {bd_node::oscillator, bd_node::amplitude},
         product(bd_node::oscillator, bd_node::amplitude)},
        {voice<synthesis::hh>("hh", "d", 0.2f),
         {hh_node::high_pass, hh_node::envelope},
         product(hh_node::high_pass, hh_node::envelope)},
        {voice<synthesis::sn>("sn", "d", 0.2f),
         {sn_node::oscillator, sn_node::noise, sn_node::amplitude},
         [](const Rig& rig, std::size_t i) {
             return (rig.recorded(sn_node::oscillator)[i] +
                     0.3f * rig.recorded(sn_node::noise)[i]) *
                    rig.recorded(sn_node::amplitude)[i];
         }},
        {voice<synthesis::sawsynth>("sawsynth", "env_amp", 0.01f, 0.2f),
         {pitched_node::oscillator, pitched_node::envelope},
         product(pitched_node::oscillator, pitched_node::envelope)},
        {voice<synthesis::squsynth>("squsynth", "d", 0.01f, 0.2f),
         {pitched_node::oscillator, pitched_node::envelope},
         product(pitched_node::oscillator, pitched_node::envelope)},
        {voice<synthesis::trisynth>("trisynth", "d", 0.01f, 0.2f),
         {pitched_node::oscillator, pitched_node::envelope},
         product(pitched_node::oscillator, pitched_node::envelope)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice.name);
        std::unique_ptr<SynthNode> node = c.voice.make();
        Rig rig(*node);
        for (std::uint32_t index : c.recorded) rig.record(c.voice.compound(*node).inner, index);
        rig.run(200, triggers({{300, 1.0f}, {9001, 0.7f}}));
        // Checks that the second, softer hit at 9001 is audible, so the frame-by-frame comparison
        // below is not just zeros matching zeros.
        EXPECT_GT(peak(rig.out.left, 9001, 12000), 0.05f);
        for (std::size_t i = 0; i < rig.out.left.size(); ++i) {
            // ASSERT stops this voice at the first mismatching frame instead of reporting
            // thousands.
            ASSERT_NEAR(rig.out.left[i], c.expected(rig, i), 1e-6f) << "frame " << i;
        }
        EXPECT_EQ(rig.out.left, rig.out.right);
    }
}

// A message to a voice reaches its tagged envelope, and the sound's length
// follows attack + decay.
TEST(CompoundVoices, ParameterMessagesSetTheEnvelopeAndTheSoundLength) {
    struct Case {
        Voice voice;
        std::vector<NodeMessage> messages;
        float attack, decay;  // expected afterwards
    };
    using P = NodeMessage::ParamNumber;
    // ParamNumber 0 sets a drum's decay, while for the pitched voices 0 sets attack and 1 decay;
    // the other parameter numbers and the tempo change leave the envelope as built.
    const std::vector<Case> cases = {
        {voice<synthesis::bd>("bd", "d", 0.1f), {}, 0.003f, 0.1f},
        {voice<synthesis::bd>("bd", "d", 0.1f), {P{0, 0.25f}}, 0.003f, 0.25f},
        {voice<synthesis::bd>("bd", "d", 0.1f), {P{1, 0.25f}, P{2, 0.3f}}, 0.003f, 0.1f},
        {voice<synthesis::hh>("hh", "d", 0.05f), {P{0, 0.2f}}, 0.003f, 0.2f},
        {voice<synthesis::sn>("sn", "d", 0.2f), {P{0, 0.05f}}, 0.001f, 0.05f},
        {voice<synthesis::sn>("sn", "d", 0.2f), {NodeMessage::TempoChange{60.0f}}, 0.001f, 0.2f},
        {voice<synthesis::sawsynth>("sawsynth", "env_amp", 0.01f, 0.1f), {P{1, 0.3f}}, 0.01f, 0.3f},
        {voice<synthesis::sawsynth>("sawsynth", "env_amp", 0.01f, 0.1f),
         {P{0, 0.05f}},
         0.05f,
         0.1f},
        {voice<synthesis::sawsynth>("sawsynth", "env_amp", 0.01f, 0.1f), {P{2, 0.3f}}, 0.01f, 0.1f},
        {voice<synthesis::squsynth>("squsynth", "d", 0.01f, 0.1f), {P{1, 0.2f}}, 0.01f, 0.2f},
        {voice<synthesis::trisynth>("trisynth", "d", 0.02f, 0.1f),
         {P{0, 0.001f}, P{1, 0.15f}},
         0.001f,
         0.15f},
    };
    for (const Case& c : cases) {
        // The case's position in the vector, from pointer difference, tells apart cases of the
        // same voice.
        SCOPED_TRACE(c.voice.name + " case " + std::to_string(&c - cases.data()));
        std::unique_ptr<SynthNode> node = c.voice.make();
        // Messages go in before the rig connects the source, so they act on a freshly created
        // node.
        for (const NodeMessage& m : c.messages) node->receive_message(m);
        const envperc& envelope = tagged_envelope(c.voice.compound(*node), c.voice.tag);
        EXPECT_EQ(envelope.attack, c.attack);
        EXPECT_EQ(envelope.decay, c.decay);

        Rig rig(*node);
        const std::uint64_t t = 30013;
        rig.run(380, triggers({{t, 1.0f}}));
        // For bd with decay 0.25: 30013 + 132 + 11025 = 41170, so the last nonzero frame must be
        // 41167, 41168 or 41169.
        const long end = long(t + std::uint64_t(c.attack * float(kRate)) +
                              std::uint64_t(float(kRate) * c.decay));
        const long last = last_sounding(rig.out.left);
        // The last sounding frame may fall up to three frames before the computed end, leaving
        // room for float truncation of the attack and decay lengths.
        EXPECT_LE(last, end - 1);
        EXPECT_GE(last, end - 3);
        EXPECT_EQ(rig.out.left, rig.out.right);
    }
}

// Counts cycles as rising zero crossings, one per period for every shape.
int cycles(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    int count = 0;
    // Starting at from + 1 keeps samples[i - 1] inside the window.
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++count;
    }
    return count;
}

// The trigger value multiplies a base pitch: 1.0 plays 261.63 Hz and 2.0 plays 523.26 Hz, and the
// pitch holds while the trigger signal is back at 0.
TEST(PitchedVoices, TriggerValueIsAPitchRatioHeldBetweenTriggers) {
    const std::vector<Voice> voices = {
        voice<synthesis::sawsynth>("sawsynth", "env_amp", 0.001f, 2.0f),
        voice<synthesis::squsynth>("squsynth", "d", 0.001f, 2.0f),
        voice<synthesis::trisynth>("trisynth", "d", 0.001f, 2.0f)};
    for (const Voice& v : voices) {
        SCOPED_TRACE(v.name);
        std::unique_ptr<SynthNode> node = v.make();
        Rig rig(*node);
        // Triggers at 4410 and 26460, with a 2 s decay, so the voice keeps sounding through both
        // measuring windows.
        const std::uint64_t first = samples_of(0.1f), second = samples_of(0.6f);
        rig.run(samples_of(1.1f) / kBlockFrames + 1, triggers({{first, 1.0f}, {second, 2.0f}}));
        // 0.4 s windows between the triggers: the trigger signal is 0 there.
        const std::uint64_t lead = samples_of(0.05f), window = samples_of(0.4f);
        // Windows start 2205 frames past each trigger and last 17640 frames: the first ends at
        // 24255, before the second trigger, and the second at 46305, inside the 48510 rendered
        // frames.
        EXPECT_NEAR(cycles(rig.out.left, first + lead, first + lead + window), 261.63 * 0.4, 1.5);
        EXPECT_NEAR(cycles(rig.out.left, second + lead, second + lead + window), 523.26 * 0.4, 1.5);
    }
}

TEST(CompoundVoices, InputCountsOtherThanOneFreezeTheVoice) {
    for (const Voice& v : all_voices()) {
        SCOPED_TRACE(v.name);
        // Never connected: the outputs keep their zeros and nothing inside runs.
        std::unique_ptr<SynthNode> idle = v.make();
        Rig idle_rig(*idle);
        // sources = 0 leaves NodeInputs empty even though the node's input list names source 7.
        idle_rig.run(30, triggers({{5, 1.0f}}), 0);
        EXPECT_EQ(peak(idle_rig.out.left, 0, idle_rig.out.left.size()), 0.0f);
        EXPECT_EQ(peak(idle_rig.out.right, 0, idle_rig.out.right.size()), 0.0f);
        // An envelope count of 0 shows the inner envelope never advanced.
        EXPECT_EQ(tagged_envelope(v.compound(*idle), v.tag).count, 0u);

        // Two sources after sounding: every block repeats the last one and the
        // envelope stands still.
        std::unique_ptr<SynthNode> node = v.make();
        Rig rig(*node);
        rig.run(3, triggers({{10, 1.0f}}));
        const std::vector<SampleBlock> last = rig.outputs;
        // Without this check a silent last block would make the frozen-output comparison pass
        // trivially.
        ASSERT_GT(peak(std::vector<float>(last[0].begin(), last[0].end()), 0, kBlockFrames), 0.0f);
        const std::uint64_t count = tagged_envelope(v.compound(*node), v.tag).count;
        for (int block = 0; block < 3; ++block) {
            // Each frozen block carries a new trigger and two inputs; neither may change the
            // outputs or move the envelope.
            rig.run(1, triggers({{rig.frame() + 3, 1.0f}}), 2);
            EXPECT_EQ(rig.outputs, last);
        }
        EXPECT_EQ(tagged_envelope(v.compound(*node), v.tag).count, count);
    }
}

TEST(CompoundVoices, InputListFollowsInsertsAndKeepsItsEntriesOnClear) {
    const Signal hits = triggers({{40, 1.0f}, {3000, 0.6f}});
    synthesis::hh reference = synthesis::hh::create(0.1f);
    Rig reference_rig(reference, 12);
    reference_rig.run(40, hits);

    synthesis::hh hat = synthesis::hh::create(0.1f);
    // Push 3, then insert 12 at position 0, giving the list {12, 3}.
    hat.receive_message(NodeMessage::InputPush{3});
    hat.receive_message(NodeMessage::InputInsert{0, 12});
    EXPECT_EQ(hat.compound.input_list, (synthesis::InputList{12, 3}));
    hat.receive_message(NodeMessage::InputClear{});
    EXPECT_EQ(hat.compound.input_list, (synthesis::InputList{12, 3}));
    // connect = false keeps the list as the messages left it, and the rig feeds source 12.
    Rig rig(hat, 12, false);
    rig.run(40, hits);
    EXPECT_EQ(rig.out.left, reference_rig.out.left);

    // Position 0 names a source that is gone while another single source feeds
    // the voice: the voice plays that source.
    synthesis::hh stale = synthesis::hh::create(0.1f);
    stale.receive_message(NodeMessage::InputPush{3});
    Rig stale_rig(stale, 12, false);
    stale_rig.run(40, hits);
    EXPECT_EQ(stale_rig.out.left, reference_rig.out.left);
}

TEST(CompoundVoices, ParameterForAMissingTagIsDropped) {
    for (const Voice& v : all_voices()) {
        SCOPED_TRACE(v.name);
        std::unique_ptr<SynthNode> node = v.make();
        CompoundNode& compound = v.compound(*node);
        // The slot index is read before the tags are cleared, so the envelope stays reachable
        // afterwards.
        const std::uint32_t envelope = compound.inner.tags.at(v.tag);
        const float decay = static_cast<envperc&>(*compound.inner.slot(envelope)->node).decay;
        compound.inner.tags.clear();
        node->receive_message(NodeMessage::ParamNumber{0, 0.9f});
        node->receive_message(NodeMessage::ParamNumber{1, 0.9f});
        EXPECT_EQ(static_cast<envperc&>(*compound.inner.slot(envelope)->node).decay, decay);
        Rig rig(*node);
        rig.run(4, triggers({{1, 1.0f}}));
        // With the tags gone, the voice still sounds on the envelope settings it was built with.
        EXPECT_GT(peak(rig.out.left, 0, rig.out.left.size()), 0.0f);
    }
}

}  // namespace
