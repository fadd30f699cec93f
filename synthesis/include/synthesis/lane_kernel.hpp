// How nodes of one kind run side by side: a lane kernel renders the blocks of
// several nodes of its kind at once, one node per vector lane, where one node
// alone would leave most of the vector unit idle (a voice's phase or filter
// state is a serial chain: one node at a time cannot go faster).
//
// The render plan groups nodes that offer the same kernel and whose sources
// have all run (see RenderPlan); a steady block then hands each group to its
// kernel. A kernel must leave every member exactly as its process_block would
// have, bit for bit: the same state, the same output samples, the same
// outputs left untouched. A lane computes the operations the node computes,
// in the same order, with no fused multiply-add (the library is built with
// -ffp-contract=off), so every vector width gives the same bits.
//
// How a node kind adds its lane kernel (sin_osc is the example to follow):
//   1. Beside the node, in its family's folder (sin_osc_lanes.cpp beside
//      sin_osc.cpp), write the run function: it renders every member of the
//      span. A member whose block the lanes do not cover (an input form, a
//      state or a parameter the kernel leaves to the node) runs alone through
//      run_alone(). Write the loop once over the lane types of node/lanes.hpp
//      and compile it for each LaneTarget (ZEN_LANES_AVX2 there); run picks
//      the one it is given.
//   2. Define one `const LaneKernel` per form there and return it from the
//      node's lane_kernel(shape) for the shapes the kernel covers (nothing
//      for the others: those nodes run alone).
//   3. Add the kind's cases to the table of tests/synthesis/core/lane_kernel_test.cpp,
//      which renders each group against the same nodes run one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "synthesis/node_inputs.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

class SynthNode;

// What the plan knows of a node when it groups: the number of its distinct
// sources and of its output channels. Both stay as they are while the plan
// does; a kernel offered for a shape may rely on them.
struct NodeShape {
    std::size_t input_count;
    std::size_t channels;
};

// One member of a group for one block: its node (of the kernel's kind), the
// entries its NodeInputs would show it, and its output blocks.
struct LaneMember {
    SynthNode* node;
    std::span<const NodeInput> inputs;
    std::span<SampleBlock> outputs;
};

// What a kernel knows of a member's block without looking at its samples.
struct MemberFacts {
    bool finite = false;  // every sample is finite: the guard need not scan
    bool alike = false;   // every channel holds channel 0's samples, bit for bit
};

// The loops a kernel may run: the portable one (SSE2 on x86-64, NEON on
// ARM64) and, on x86-64, an AVX2 one and an AVX-512 one. Every target gives
// the same bits; the processor runs the widest this machine has, chosen once
// at start-up. The one choice serves every vector loop of the library: the
// kernels, the nodes' own block loops (block_loop_target.hpp), the sine
// (sine_block.hpp) and the guard's scan (finite_scan.hpp). Only the sine has
// an AVX-512 loop of its own; elsewhere AVX-512 runs the AVX2 loop.
enum class LaneTarget : std::uint8_t { portable, avx2, avx512 };

// Whether `target` runs a loop's AVX2 form where the loop has no AVX-512 form.
inline bool avx2_loops(LaneTarget target) {
    return target == LaneTarget::avx2 || target == LaneTarget::avx512;
}

// Whether this build and this processor can run `target`.
bool lane_target_available(LaneTarget target);

// The target the graph processor hands every kernel: the widest available.
// Safe to call from another file's start-up code.
LaneTarget chosen_lane_target();

struct LaneKernel {
    // Renders one block of every member, in any order among them (members of
    // a group never read each other), with the loops of `target`, which must
    // be available. `view` is the processor's NodeInputs, for members that run
    // alone.
    void (*run)(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target);
    // Groups with fewer members run their nodes one by one: a nearly empty
    // vector costs more than the nodes alone.
    std::size_t min_members;
    // Every sample a member's outputs hold after the kernel is finite, whatever
    // the member's state and parameters (a sine or a saw of a phase kept in
    // [0, 1]): the guard for values that are not finite need not look.
    bool finite_outputs = false;
    // More: every sample of every channel lies in [-1, 1], whatever the
    // member's state (a sine), for its readers to rely on (NodeInput::bounded).
    bool bounded_outputs = false;
    // What the kernel knows of one member's block once it has run, so that the
    // processor need not look (null: nothing beyond finite_outputs).
    MemberFacts (*facts)(const LaneMember& member) = nullptr;
    // How many members the kernel renders at once at its widest: a chain of
    // groups runs as many members at a time through its stages as its
    // largest batch holds (RenderRun::chained). Fewer leave a batch part
    // empty; more let the blocks of a stage leave the first-level cache
    // before the next stage reads them.
    std::uint32_t batch = 8;
};

// Renders one member through its own process_block, as the processor would.
void run_alone(const LaneMember& member, NodeInputs& view);

// How a node that adds up its sources (a mix) takes them a stretch at a time:
// where its sources are the last stage of a chain of groups (see RenderRun),
// it adds each stretch of them while their blocks are still in the cache,
// rather than reading them all back once the chain is done. The three steps
// together must leave the outputs exactly as process_block does, bit for bit:
// every frame gets the same additions of the same sources in the same order.
// The node keeps no state of its own between the steps.
struct MixKernel {
    // Starts the block: the outputs hold what adding no source gives.
    void (*begin)(std::span<SampleBlock> outputs);
    // Adds `inputs`, the next of the node's entries in their order (the first
    // ones after begin), each rendered for this block.
    void (*add)(std::span<const NodeInput> inputs, std::span<SampleBlock> outputs);
    // Ends the block once every entry has been added; `inputs` are all of
    // them, their channel marks noted.
    void (*finish)(std::span<const NodeInput> inputs, std::span<SampleBlock> outputs);
};

}  // namespace synthesis
