// mul and add in groups (see lane_kernel.hpp). Their block is already one
// vector loop over the frames, with nothing carried from frame to frame, so a
// group runs each member's own loop (binary_op_block, the code the node runs)
// without the call through the node interface; what a group gains is its
// place in a chain of groups, which keeps each voice's blocks in the cache
// from the stage that writes them to the stage that reads them.
#include <functional>
#include <span>

#include "node/operator/binary_op.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"

namespace synthesis {
namespace {

template <class Node, class Op>
void run_operator_group(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    static_cast<void>(target);
    for (const LaneMember& member : members) {
        Node& node = static_cast<Node&>(*member.node);
        view.show(member.inputs);
        binary_op_block(view, node.input_list, node.operand, member.outputs, Op());
    }
}

constexpr std::size_t kFewestInGroup = 4;

const LaneKernel kMulGroup{run_operator_group<mul, std::multiplies<float>>, kFewestInGroup};
const LaneKernel kAddGroup{run_operator_group<add, std::plus<float>>, kFewestInGroup};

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
