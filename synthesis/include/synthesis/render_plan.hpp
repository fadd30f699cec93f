#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph/bit_set.hpp"
#include "synthesis/node_inputs.hpp"

namespace synthesis {

// One node of a render plan: the node to run and where its NodeInputs entries
// lie in RenderPlan::inputs.
struct RenderStep {
    std::uint32_t node;
    std::uint32_t first_input;
    std::uint32_t input_count;
};

// What the graph processor prepares from the shape of a graph and reuses every
// block until the shape changes: the order in which the nodes run (sources
// first) and, for each node, the entries of its NodeInputs. Rebuilding keeps
// the storage, so a rebuild allocates only when the graph has grown.
struct RenderPlan {
    std::vector<RenderStep> steps;  // in running order
    std::vector<NodeInput> inputs;  // every step's entries, one step after another
    graph::BitSet listed;           // sources already listed for the step being built
    std::uint64_t graph_version = 0;
    std::uint32_t start = 0;
    bool built = false;
    // By node index: 1 when all the node's output channels held the same
    // samples, bit for bit, after its last block of this plan (see
    // channels_alike); its readers' entries point here.
    std::vector<std::uint8_t> same_channels;

    // Whether the plan was made for this start and this version of the graph.
    bool fits(std::uint64_t version, std::uint32_t from) const {
        return built && graph_version == version && start == from;
    }

    std::span<const NodeInput> inputs_of(const RenderStep& step) const {
        return std::span<const NodeInput>(inputs).subspan(step.first_input, step.input_count);
    }
};

}  // namespace synthesis
