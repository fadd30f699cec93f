// mul and add in groups (see lane_kernel.hpp). Their block is already one
// vector loop over the frames, with nothing carried from frame to frame, so a
// group runs each member's block as the node does, without the call through
// the node interface; what a group gains is its place in a chain of groups,
// which keeps each voice's blocks in the cache from the stage that writes them
// to the stage that reads them. A signal whose channel 0 stands for both
// (NodeInput::uniform) gives both output channels from one pass: the node
// computes channel 0 and copies it, the same samples.
#include <cmath>
#include <functional>
#include <span>

#include "node/lanes.hpp"
#include "node/operator/binary_op.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"

namespace synthesis {
namespace {

template <class Op>
[[gnu::always_inline]] inline void both_channels_loop(const SampleBlock& in, float operand,
                                                      SampleBlock& out0, SampleBlock& out1) {
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float value = Op()(in[i], operand);
        out0[i] = value;
        out1[i] = value;
    }
}

using BothChannels = void (*)(const SampleBlock&, float, SampleBlock&, SampleBlock&);

template <class Op>
void both_channels_portable(const SampleBlock& in, float operand, SampleBlock& out0,
                            SampleBlock& out1) {
    both_channels_loop<Op>(in, operand, out0, out1);
}
#if ZEN_LANES_AVX2
template <class Op>
ZEN_LANES_AVX2_TARGET void both_channels_avx2(const SampleBlock& in, float operand,
                                              SampleBlock& out0, SampleBlock& out1) {
    both_channels_loop<Op>(in, operand, out0, out1);
}
#endif

template <class Op>
BothChannels both_channels(LaneTarget target) {
#if ZEN_LANES_AVX2
    if (avx2_loops(target)) return both_channels_avx2<Op>;
#endif
    static_cast<void>(target);
    return both_channels_portable<Op>;
}

template <class Node, class Op>
void run_operator_group(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    const BothChannels both = both_channels<Op>(target);
    for (const LaneMember& member : members) {
        Node& node = static_cast<Node&>(*member.node);
        if (member.inputs.size() == 1 && member.outputs.size() >= 2 &&
            !member.inputs[0].blocks.empty() && member.inputs[0].uniform()) {
            both(member.inputs[0].blocks[0], node.operand, member.outputs[0], member.outputs[1]);
            continue;
        }
        view.show(member.inputs);
        binary_op_block(view, node.input_list, node.operand, member.outputs, Op());
    }
}

// A signal and the operand: a finite operand times, or plus, a signal in
// [-1, 1] is finite (|x * g| <= |g| and |x + g| <= |g| + 1, which round to at
// most the largest float), so the guard need not scan it; and a signal whose
// channel 0 stands for both gave both channels in one pass.
template <class Node>
MemberFacts operand_facts(const LaneMember& member) {
    if (member.inputs.size() != 1 || member.inputs[0].blocks.empty()) return MemberFacts{};
    const NodeInput& signal = member.inputs[0];
    const float operand = static_cast<const Node&>(*member.node).operand;
    return MemberFacts{signal.bounded && std::isfinite(operand),
                       member.outputs.size() == 2 && signal.uniform()};
}

constexpr std::size_t kFewestInGroup = 4;

const LaneKernel kMulGroup{run_operator_group<mul, std::multiplies<float>>, kFewestInGroup, false,
                           false, operand_facts<mul>};
const LaneKernel kAddGroup{run_operator_group<add, std::plus<float>>, kFewestInGroup, false, false,
                           operand_facts<add>};

// Both forms: a signal and the operand, or two signals.
bool grouped_form(NodeShape shape) { return shape.input_count == 1 || shape.input_count == 2; }

}  // namespace

const LaneKernel* mul::lane_kernel(NodeShape shape) const {
    return grouped_form(shape) ? &kMulGroup : nullptr;
}

const LaneKernel* add::lane_kernel(NodeShape shape) const {
    return grouped_form(shape) ? &kAddGroup : nullptr;
}

}  // namespace synthesis
