// Feeds score-reachable input to the sequencer, breakpoint, sampler, synth and
// expression nodes: the first byte picks the node, the rest is its text or
// its numbers. Nothing may crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "synthesis/node/dynamic/eval.hpp"
#include "synthesis/node/sampling/psampler.hpp"
#include "synthesis/node/sampling/sampler.hpp"
#include "synthesis/node/sequencer/arrange.hpp"
#include "synthesis/node/sequencer/seq.hpp"
#include "synthesis/node/signal/points.hpp"
#include "synthesis/node/synth/msgsynth.hpp"
#include "synthesis/node/synth/pattern_synth.hpp"

namespace {

using namespace synthesis;
using language::NodeParam;

// Reads the fuzz input from front to back. Once the bytes run out it keeps answering with zeros,
// so a case can ask for as many values as it likes without checking for the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // When empty, returns 0 without advancing, so every later byte() also gives 0.
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    // Copies up to four raw bytes into a float that starts at 0.0f. With two bytes left, only the
    // first two bytes of the value come from the input and the rest stay zero; with none left the
    // result is 0.0f. Any bit pattern can come out, so NaN, infinities and denormals all reach the
    // nodes.
    float number() {
        float value = 0.0f;
        // The inner min keeps size_ - at_ from wrapping around, although at_ never passes size_.
        const std::size_t n = std::min<std::size_t>(sizeof value, size_ - std::min(at_, size_));
        std::memcpy(&value, data_ + at_, n);
        at_ += n;
        return value;
    }
    // Hands over everything unread and marks the reader empty, so any byte() or number() after it
    // gives zero.
    std::string_view rest() {
        const std::size_t from = std::min(at_, size_);
        at_ = size_;
        return {reinterpret_cast<const char*>(data_ + from), size_ - from};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    // Read position; it only grows and never exceeds size_.
    std::size_t at_ = 0;
};

// Renders a few blocks with one source holding `input` in every frame.
void render(SynthNode& node, std::size_t channels, float input, bool connect, int blocks = 3) {
    // The output count is the caller's channel count; the same buffers are passed to every block.
    std::vector<SampleBlock> outputs(channels, SampleBlock{});
    std::vector<SampleBlock> source(1, SampleBlock{});
    source[0].fill(input);
    NodeInputs inputs;
    // Without connect, the node gets an empty input map and never sees the source.
    if (connect) inputs.insert_or_assign(NodeInput{source, 1});
    // The same inputs and outputs are reused, so state a node keeps from one block carries into
    // the next.
    for (int b = 0; b < blocks; ++b) node.process_block(inputs, outputs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    // Seven cases, chosen by the first byte modulo 7. An empty input reads byte 0 and so lands in
    // case 0 with empty code.
    switch (in.byte() % 7) {
        case 0: {
            eval node = eval::with_sample_rate(eval::create(), 44100);
            node.input_list = {1};
            const std::string_view code = in.rest();
            // Compiles the first half, then replaces it with the whole text through parameter 0.
            // For a rest of "abcd" the node runs "ab" and then receives "abcd", so a working
            // program is swapped for a longer one that may not compile.
            node.compile_code(code.substr(0, code.size() / 2));
            render(node, 1, 0.5f, true);
            node.receive_message(NodeMessage{NodeMessage::ParamText{0, std::string(code)}});
            render(node, 1, 0.5f, true);
            break;
        }
        case 1: {
            pattern_synth node = pattern_synth::create({});
            // The rest of the input becomes text parameter 0; the node gets no input signal.
            node.receive_message(NodeMessage{NodeMessage::ParamText{0, std::string(in.rest())}});
            render(node, 1, 0.0f, false);
            break;
        }
        case 2: {
            msgsynth node = msgsynth::create();
            // Braced initialisers evaluate in order, so the two numbers are read before rest()
            // empties the reader.
            node.receive_message(NodeMessage{NodeMessage::ParamNumber{1, in.number()}});
            node.receive_message(NodeMessage{NodeMessage::ParamNumber{2, in.number()}});
            node.receive_message(NodeMessage{NodeMessage::ParamText{3, std::string(in.rest())}});
            render(node, 1, 0.0f, false);
            break;
        }
        case 3: {
            // Channel counts run from 0 to 3, so a zero-channel entry is possible.
            const std::uint64_t channels = in.byte() % 4;
            // The byte is promoted to int before multiplying, giving rates from 0 to 102000. Both
            // 0 and exhausted input give rate 0.
            const std::uint64_t rate = in.byte() * 400;
            const float trigger = in.number();
            std::vector<float> samples;
            while (!in.empty() && samples.size() < 64) samples.push_back(in.number());
            const SampleEntry entry{samples, channels, rate};
            sampler node = sampler::create(entry, 44100);
            render(node, 2, trigger, true, 4);
            // The same entry is played through the pattern sampler, with the fuzzed trigger used
            // both as the second pattern value and as an argument.
            psampler pattern({{"a", 0.0f}, {"a", trigger}}, {{"a", entry}}, trigger, 2.0f, 44100);
            render(pattern, 2, 0.0f, false, 4);
            break;
        }
        case 4: {
            const float span = in.number();
            const bool looping = in.byte() & 1;
            std::vector<language::PointEntry> entries;
            // Up to 16 points. Each has a bar time, an optional millisecond part chosen by a
            // byte's low bit, and a value. Input that runs out mid-point fills the rest with
            // zeros.
            while (!in.empty() && entries.size() < 16) {
                std::vector<NodeParam> time{NodeParam{NodeParam::Bar{in.number()}}};
                if (in.byte() & 1) time.push_back(NodeParam{NodeParam::Milliseconds{in.number()}});
                entries.push_back({NodeParam{NodeParam::Time{std::move(time)}},
                                   NodeParam{NodeParam::Number{in.number()}}});
            }
            points node = points::create({44100, span, 120.0f},
                                         NodeParam{NodeParam::Points{std::move(entries)}});
            node.looping = looping;
            render(node, 1, 0.0f, false);
            break;
        }
        case 5: {
            const float speed = in.number();
            const float bpm = in.number();
            std::vector<language::SeqEvent> events;
            // Each event has a position and, by a byte's low bit, either the reference "~a" or a
            // number.
            while (!in.empty() && events.size() < 16) {
                const float position = in.number();
                if (in.byte() & 1)
                    events.push_back({position, NodeParam{NodeParam::Reference{"~a"}}});
                else
                    events.push_back({position, NodeParam{NodeParam::Number{in.number()}}});
            }
            // The map gives "~a" the index 0, so every reference event names a known entry.
            seq node = seq::with_reference_map(seq::create(std::move(events)), {{"~a", 0}});
            node.receive_message(NodeMessage{NodeMessage::TempoChange{bpm}});
            node.input_list = {1};
            std::vector<SampleBlock> outputs(2, SampleBlock{});
            std::vector<SampleBlock> source(1, SampleBlock{});
            // Only frame 0 carries the fuzzed value, unlike render(), which fills every frame.
            // That is why this case renders by hand.
            source[0][0] = speed;
            NodeInputs inputs;
            inputs.insert_or_assign(NodeInput{source, 1});
            for (int b = 0; b < 3; ++b) node.process_block(inputs, outputs);
            break;
        }
        case 6: {
            std::vector<NodeParam> entries;
            while (!in.empty() && entries.size() < 16) {
                if (in.byte() & 1)
                    entries.push_back(NodeParam{NodeParam::Reference{"~a"}});
                else
                    entries.push_back(NodeParam{NodeParam::Number{in.number()}});
            }
            // The loop ends only when the input is exhausted or there are 16 entries. In the first
            // case this number, and the byte and number on the next message, are all zero.
            arrange node(std::move(entries), 44100, in.number());
            node.input_list = {1};
            // The parameter index is a fuzzed byte, so indices the node does not have are sent as
            // well.
            node.receive_message(NodeMessage{NodeMessage::ParamNumber{in.byte(), in.number()}});
            render(node, 2, 1.0f, true);
            break;
        }
    }
    return 0;
}
