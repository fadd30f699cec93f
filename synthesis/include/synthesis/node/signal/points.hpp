#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "language/score_model.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// One breakpoint: a time in samples and the value there.
struct Breakpoint {
    std::uint64_t time;
    float value;
    bool operator==(const Breakpoint&) const = default;
};

// What a breakpoint signal is built with besides its point list.
struct PointsSettings {
    std::uint64_t sample_rate = 44100;
    float span = 1.0f;  // bars a bar time of 1 stands for; the loop length in bars
    float bpm = 120.0f;
};

// Breakpoint signal: straight lines between (time, value) breakpoints, played
// once (the last value then holds) or looped every `span` bars. No input; one
// output channel.
class points final : public SynthNode {
public:
    // Sample positions of a point list (a NodeParam::Points). Times are bars of
    // the span plus an optional seconds or milliseconds offset; each term is
    // clamped at 0 on its own. The result always starts at time 0: a (0, 0.0)
    // breakpoint is put in front when the first point lies later, and an empty
    // list (or a value that is no point list) gives the single breakpoint
    // (0, 0.0), a signal of 0.
    static std::vector<Breakpoint> build_points(const language::NodeParam& list,
                                                std::uint64_t sample_rate, float bpm, float span);

    static points create(const PointsSettings& settings, const language::NodeParam& list);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<Breakpoint> breakpoints;
    InputList input_list;  // not read while rendering
    std::uint64_t sample_rate = 44100;
    std::uint64_t clock = 0;
    float span = 1.0f;
    float bpm = 120.0f;
    bool looping = false;

private:
    float one_shot_value(std::uint64_t c) const;
    float looped_value(std::uint64_t f, std::uint64_t loop) const;
};

}  // namespace synthesis
