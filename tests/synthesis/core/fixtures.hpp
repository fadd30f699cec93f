#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "synthesis/context.hpp"
#include "synthesis/lane_kernel.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/sample_block.hpp"
#include "synthesis/synth_node.hpp"

namespace core_test {

using synthesis::kBlockFrames;
using synthesis::NodeInputs;
using synthesis::NodeMessage;
using synthesis::SampleBlock;

inline SampleBlock filled(float value) {
    SampleBlock block;
    block.fill(value);
    return block;
}

// 0, 1, 2, ... scaled and offset: distinct in every frame.
inline SampleBlock ramp(float scale, float offset = 0.0f) {
    SampleBlock block;
    for (std::size_t i = 0; i < kBlockFrames; ++i)
        block[i] = offset + scale * static_cast<float>(i);
    return block;
}

using Channels = std::vector<SampleBlock>;

// A NodeInputs map from (source index, that source's channels).
inline NodeInputs inputs_of(
    std::initializer_list<std::pair<std::uint64_t, const Channels*>> sources) {
    NodeInputs inputs;
    for (const auto& [index, channels] : sources) {
        inputs.insert_or_assign(
            synthesis::NodeInput{std::span<const SampleBlock>(*channels), index});
    }
    return inputs;
}

// Renders one block of `node` into `outputs` from the given inputs.
inline void render(synthesis::SynthNode& node, const NodeInputs& inputs, Channels& outputs) {
    node.process_block(inputs, outputs);
}

// A node that records what the graph processor hands it: the order of runs (in
// a shared log), the sources it saw in the order it was handed them, the first
// sample of each source's channel 0 and each source's channel count. It
// outputs its own run count on every channel, so a reader can tell which block
// of it it saw.
struct RunLog {
    std::vector<std::string> runs;
    std::vector<std::vector<std::string>> groups;  // members of each group run
};

class probe final : public synthesis::SynthNode {
public:
    probe(std::string name, RunLog* log) : name(std::move(name)), log(log) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        log->runs.push_back(name);
        ++run_count;
        seen.clear();
        seen_channels.clear();
        for (const synthesis::NodeInput& input : inputs) {
            seen.emplace_back(input.index, input.blocks[0][0]);
            seen_channels.push_back(input.blocks.size());
        }
        for (SampleBlock& out : outputs) out.fill(static_cast<float>(run_count));
    }
    void receive_message(NodeMessage message) override {
        received.push_back(message);
        synthesis::apply_input_message(input_list, message);
    }

    // The first sample the source at `index` showed in the last run; -1 if absent.
    float seen_from(std::uint64_t index) const {
        for (const auto& [source, sample] : seen) {
            if (source == index) return sample;
        }
        return -1.0f;
    }

    std::string name;
    RunLog* log;
    int run_count = 0;
    std::vector<std::pair<std::uint64_t, float>> seen;
    std::vector<std::size_t> seen_channels;  // one per entry of seen
    std::vector<NodeMessage> received;
    synthesis::InputList input_list;
};

// A probe whose kind runs in groups (see lane_kernel.hpp): its kernel notes
// each group it is handed in the log's `groups`, then runs every member alone.
// `poisoned`, its outputs hold a NaN; `groupable` false, it offers no kernel.
class grouped_probe final : public synthesis::SynthNode {
public:
    grouped_probe(std::string name, RunLog* log, bool groupable = true)
        : name(std::move(name)), log(log), groupable(groupable) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        log->runs.push_back(name);
        ++run_count;
        seen.clear();
        for (const synthesis::NodeInput& input : inputs)
            seen.emplace_back(input.index, input.blocks[0][0]);
        const float value =
            poisoned ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(run_count);
        for (SampleBlock& out : outputs) out.fill(value);
    }
    void receive_message(NodeMessage message) override { static_cast<void>(message); }
    const synthesis::LaneKernel* lane_kernel(synthesis::NodeShape shape) const override {
        static_cast<void>(shape);
        return groupable ? &kernel : nullptr;
    }

    static void run_group(std::span<const synthesis::LaneMember> members, NodeInputs& view,
                          synthesis::LaneTarget target) {
        static_cast<void>(target);
        if (members.empty()) return;
        std::vector<std::string> names;
        for (const synthesis::LaneMember& member : members) {
            names.push_back(static_cast<grouped_probe&>(*member.node).name);
        }
        static_cast<grouped_probe&>(*members[0].node).log->groups.push_back(names);
        for (const synthesis::LaneMember& member : members) synthesis::run_alone(member, view);
    }
    static constexpr synthesis::LaneKernel kernel{run_group, 2};

    std::string name;
    RunLog* log;
    bool groupable;
    bool poisoned = false;
    int run_count = 0;
    std::vector<std::pair<std::uint64_t, float>> seen;
};

inline std::uint32_t add_grouped_probe(synthesis::SynthContext& context, const std::string& name,
                                       RunLog& log, bool groupable = true) {
    return context.add(
        synthesis::NodeSlot::create(std::make_unique<grouped_probe>(name, &log, groupable), 1));
}

inline grouped_probe& grouped_probe_at(synthesis::SynthContext& context, std::uint32_t index) {
    return static_cast<grouped_probe&>(*context.slot(index)->node);
}

inline std::uint32_t add_probe(synthesis::SynthContext& context, const std::string& name,
                               RunLog& log, std::size_t channels = 1) {
    return context.add(synthesis::NodeSlot::create(std::make_unique<probe>(name, &log), channels));
}

inline probe& probe_at(synthesis::SynthContext& context, std::uint32_t index) {
    return static_cast<probe&>(*context.slot(index)->node);
}

}  // namespace core_test
