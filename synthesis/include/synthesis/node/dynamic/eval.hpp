#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Computes its output sample by sample from a short program of statements
// separated by ";": assignments `name := expression`, then one final
// expression whose value is the output. Every frame sets `in` to the input's
// sample and `phase` to the frame count, then runs the statements in order.
// Assigned variables keep their values from frame to frame, across blocks
// and across new code.
//
// Code is checked when it arrives. Code that cannot be compiled (a syntax
// error, an expression longer than max_length bytes or nested deeper than
// max_depth, a name that is neither a variable yet nor assigned by an earlier
// statement) is refused as a whole: the node keeps the code it had. An empty
// expression is worth 0.0. Should an evaluation fail all the same, that
// statement yields 0.0 for the frame and an assignment keeps its old value.
class eval final : public SynthNode {
public:
    // One compiled statement: the evaluator's parsed and compiled form with
    // its own working storage, bound to the node's variables.
    struct Statement;

    static eval create();
    static eval with_sample_rate(eval node, std::uint64_t sample_rate);

    eval();
    ~eval() override;
    // Statements hold pointers into `variables`, whose elements never move,
    // so a moved node keeps working; there is no copy.
    eval(eval&&) noexcept;
    eval& operator=(eval&&) noexcept;

    // Appends the statements of `code`. Returns false and changes nothing when
    // the code is refused (see above).
    bool compile_code(std::string_view code);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<std::string> targets;  // assigned names, in code order
    std::vector<std::unique_ptr<Statement>> statements;
    InputList input_list;
    std::uint64_t sample_rate = 44100;
    std::uint64_t clock = 0;
    // Starts with x, y, z (0.0), sr (the sample rate), and in and phase (0.0),
    // so that `in` reads 0.0 until an input has been seen.
    std::map<std::string, double, std::less<>> variables;
    std::uint64_t max_length = 4096;  // bytes of one expression
    std::uint64_t max_depth = 32;     // parenthesis nesting of one expression

private:
    double* in_ = nullptr;
    double* phase_ = nullptr;
};

}  // namespace synthesis
