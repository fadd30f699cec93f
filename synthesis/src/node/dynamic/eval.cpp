/*
 * Runs user code as a per-sample expression node. Text sent at parameter position 0 is split at
 * semicolons into statements compiled with muParser; each `name := expression` statement before
 * the last writes its variable, and the last statement's value becomes the output sample. Every
 * parser reads one shared variables map through pointers, so a statement sees values assigned
 * earlier in the same frame and in earlier frames. New code takes effect only when all of its
 * statements compile; otherwise the running code stays.
 */
#include "synthesis/node/dynamic/eval.hpp"

#include <muParser.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace synthesis {

struct eval::Statement {
    std::unique_ptr<mu::Parser> parser;  // null for an empty expression (worth 0.0)
    double* target = nullptr;            // the assigned variable; null for a plain expression

    // The statement's value, or nothing when the evaluator fails.
    bool evaluate(double& result) const {
        // A blank expression succeeds with 0.0, so a statement such as `x := ;` resets x to 0
        // every frame.
        if (!parser) {
            result = 0.0;
            return true;
        }
        try {
            result = parser->Eval();
            return true;
        } catch (const mu::Parser::exception_type&) {
            return false;
        }
    }
};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string without_blanks(std::string_view text) {
    std::string name;
    for (char c : text)
        if (!is_blank(c)) name.push_back(c);
    return name;
}

bool only_blanks(std::string_view text) { return std::all_of(text.begin(), text.end(), is_blank); }

// Counts ( and [ alike and ignores a closer at depth 0, so "(a)[b]" gives 1 and "([x])" gives 2.
std::uint64_t nesting_depth(std::string_view text) {
    std::uint64_t depth = 0;
    std::uint64_t deepest = 0;
    for (char c : text) {
        if (c == '(' || c == '[') deepest = std::max(deepest, ++depth);
        if ((c == ')' || c == ']') && depth > 0) --depth;
    }
    return deepest;
}

// Always returns at least one piece: text without the separator comes back whole, and a trailing
// separator adds an empty last piece, so "x := x+1;" gives "x := x+1" and "", an empty output
// statement worth 0.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + separator.size());
    }
}

}  // namespace

eval::eval() {
    variables = {{"x", 0.0}, {"y", 0.0}, {"z", 0.0}, {"sr", 44100.0}, {"in", 0.0}, {"phase", 0.0}};
    // process_block writes through these pointers each frame, and the parsers hold pointers to map
    // elements too, so the map must keep each element's address while others are inserted.
    in_ = &variables.find("in")->second;
    phase_ = &variables.find("phase")->second;
}

eval::~eval() = default;
eval::eval(eval&&) noexcept = default;
eval& eval::operator=(eval&&) noexcept = default;

eval eval::create() { return eval(); }

eval eval::with_sample_rate(eval node, std::uint64_t sample_rate) {
    node.sample_rate = sample_rate;
    node.variables["sr"] = static_cast<double>(sample_rate);
    return node;
}

bool eval::compile_code(std::string_view code) {
    std::vector<std::string> new_targets;
    std::vector<std::unique_ptr<Statement>> compiled;
    std::vector<std::string> created;  // variables this code adds, undone if it is refused
    std::vector<std::string> known;    // names each statement may read
    // A statement may read every variable already in the map, including ones left by earlier code,
    // but a new target becomes readable only by later statements, so a first-time `x := x + 1` is
    // refused.
    for (const auto& [name, value] : variables) known.push_back(name);

    // Erases only the names this call added; only the parsers and entries being discarded point at
    // them.
    const auto refuse = [&] {
        for (const std::string& name : created) variables.erase(name);
        return false;
    };

    const std::vector<std::string_view> pieces = split(code, ";");
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const std::string_view statement = pieces[index];
        const bool output = index + 1 == pieces.size();
        auto entry = std::make_unique<Statement>();
        std::string_view expression = statement;
        std::string target;
        const auto assign = statement.find(":=");
        if (assign != std::string_view::npos) {
            target = without_blanks(statement.substr(0, assign));
            // Text after a second := is dropped: in "a := b := 3" the target is a and only " b "
            // is compiled.
            expression = split(statement.substr(assign + 2), ":=").front();
        }
        // Either limit refuses the whole code before muParser sees the expression.
        if (expression.size() > max_length || nesting_depth(expression) > max_depth)
            return refuse();

        if (!only_blanks(expression)) {
            auto parser = std::make_unique<mu::Parser>();
            try {
                for (const std::string& name : known)
                    parser->DefineVar(name, &variables.find(name)->second);
                parser->SetExpr(std::string(expression));
                // The first evaluation parses and compiles; later ones only
                // run the compiled form.
                static_cast<void>(parser->Eval());
            } catch (const mu::Parser::exception_type&) {
                return refuse();
            }
            entry->parser = std::move(parser);
        }

        // The last statement only gives the output: an assignment there
        // names no variable.
        if (assign != std::string_view::npos && !output) {
            // An existing name, including sr, in and phase, is reused. A new name is first tried
            // on a throwaway parser, so an invalid name refuses the code before the map changes.
            if (!variables.contains(target)) {
                // A name the evaluator would refuse is no variable.
                try {
                    mu::Parser check;
                    double probe = 0.0;
                    check.DefineVar(target, &probe);
                } catch (const mu::Parser::exception_type&) {
                    return refuse();
                }
                variables.emplace(target, 0.0);
                created.push_back(target);
                known.push_back(target);
            }
            entry->target = &variables.find(target)->second;
        }
        // The output statement's target name is recorded as well, although it has no variable.
        if (assign != std::string_view::npos) new_targets.push_back(std::move(target));
        compiled.push_back(std::move(entry));
    }

    for (std::string& name : new_targets) targets.push_back(std::move(name));
    for (auto& statement : compiled) statements.push_back(std::move(statement));
    return true;
}

void eval::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    // Without an input signal, in keeps its last value; phase is set from clock, which counts
    // frames across blocks.
    const NodeInput* input = inputs.empty() ? nullptr : input_at(inputs, input_list, 0);
    const SampleBlock* signal =
        (input != nullptr && !input->blocks.empty()) ? &input->blocks[0] : nullptr;
    SampleBlock* out = outputs.empty() ? nullptr : &outputs[0];

    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        if (signal != nullptr) *in_ = static_cast<double>((*signal)[i]);
        *phase_ = static_cast<double>(clock);
        // With no statements, the output block is left unwritten, but the clock still advances.
        if (!statements.empty()) {
            const std::size_t last = statements.size() - 1;
            for (std::size_t k = 0; k < last; ++k) {
                const Statement& statement = *statements[k];
                double value = 0.0;
                if (statement.evaluate(value) && statement.target != nullptr)
                    *statement.target = value;
            }
            double result = 0.0;
            if (!statements[last]->evaluate(result)) result = 0.0;
            if (out != nullptr) (*out)[i] = static_cast<float>(result);
        }
        clock += 1;
    }
}

void eval::receive_message(NodeMessage message) {
    if (const auto* text = std::get_if<NodeMessage::ParamText>(&message)) {
        if (text->position != 0) return;
        // New code replaces the old only when all of it compiles.
        auto old_targets = std::move(targets);
        auto old_statements = std::move(statements);
        targets.clear();
        statements.clear();
        if (!compile_code(text->text)) {
            targets = std::move(old_targets);
            statements = std::move(old_statements);
        }
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
